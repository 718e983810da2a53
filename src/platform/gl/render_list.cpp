// Building a frame's batches from the display-object tree.
#include "platform/gl/render_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/file_read.h"
#include "platform/runtime.h"

namespace kw {

// Turns the tree of display objects into vertices, 16-bit indices and batches in paint order, and
// digests the result so that equal frames can be recognised. build() walks the tree with visit(),
// which collects one item per drawable part, sorts compact keys for the items, then has emit()
// write their geometry through open_batch(). Emission reads px_per_unit, the view rectangles and
// font_pages, so fit_view() and the font parameters must be in place before build(). The
// signatures read what the last build() left behind.
void premultiplied(Color c, uint8_t out[4]) {
    float a = std::clamp(c.a, 0.f, 1.f);
    // The product is clamped, not the colour before it: r = 2 at a = 0.5 gives 1 and so 255, while
    // r = 1 at a = 0.5 gives 128 after rounding.
    auto q = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
    out[0] = q(c.r * a);
    out[1] = q(c.g * a);
    out[2] = q(c.b * a);
    out[3] = q(a);
}

namespace {

// emit() dereferences the image without a test of its own, so whatever visit() adds as a sprite or
// ui_image must have passed here.
bool drawable(const sprite* s) { return s && s->texture >= 0 && s->size.x > 0 && s->size.y > 0; }

// The matrix is stored by columns, with the translation in m[12] and m[13]; the point is taken at
// z = 0 and the resulting z is dropped.
Vector2 apply2(const mat4& m, float x, float y) { return {m.m[0] * x + m.m[4] * y + m.m[12], m.m[1] * x + m.m[5] * y + m.m[13]}; }

// Whether the box around these points misses the view rectangle altogether.
template <size_t N>
bool outside(const render_list::view_rect& v, const Vector2 (&p)[N]) {
    float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (size_t i = 1; i < N; ++i) {
        x0 = std::min(x0, p[i].x), x1 = std::max(x1, p[i].x);
        y0 = std::min(y0, p[i].y), y1 = std::max(y1, p[i].y);
    }
    // A box that only touches the view's edge counts as inside. The test is on the box, so a
    // slanted triangle near a corner may be kept though none of it shows.
    return x1 < v.x0 || x0 > v.x1 || y1 < v.y0 || y0 > v.y1;
}

}  // namespace

// Walks depth first, a parent before its children. An inactive object hides its whole subtree, and
// st is passed by value, so a canvas found here reaches its descendants but not its siblings.
void render_list::visit(const world& w, const game_object& g, const mat4& parent, walk_state st) {
    if (!g.active) return;
    mat4 m = parent * mat4::trs(g.local_position, g.local_rotation, g.local_scale);
    int seq = seq_++;
    // A canvas moves its object and everything below it into the interface pass; a nested canvas
    // replaces the outer one's order and sequence number for its own subtree.
    if (!g.components.empty())
        if (const ui_canvas* c = g.get_component<ui_canvas>()) st = {render_pass::ui, c->sorting_order, seq};

    auto add = [&](kind k, int order, int part) {
        item it;
        it.pass = st.pass;
        // Only play items are promoted by their order. An order that reaches both limits goes to
        // the overlay, because that is tested first.
        if (st.pass == render_pass::play && order >= OVERLAY_ORDER) it.pass = render_pass::overlay;
        else if (st.pass == render_pass::play && order >= FRONT_ORDER) it.pass = render_pass::front;
        it.k = k;
        // The world z of the object's origin stands for the whole item, so tilted geometry is
        // still sorted as one piece.
        it.depth = m.m[14];
        // Inside a canvas the item's own sorting order is ignored: the canvas order and the place
        // in the tree decide.
        it.order = it.pass == render_pass::ui ? st.canvas_order : order;
        it.canvas_seq = st.canvas_seq;
        // Leaves eight places per object for its parts: object 3 has its image at 25 and its label
        // at 28, before object 4's sprite at 32. A part number of 8 or more would run into the
        // next object.
        it.seq = seq * 8 + part;
        // Only a pointer is kept, so the object must stay where it is until emit() has run for the
        // item.
        it.obj = &g;
        it.m = m;
        items_.push_back(it);
    };
    if (g.renderer.enabled && drawable(g.renderer.image)) add(kind::sprite, g.renderer.sorting_order, 0);
    if (g.image.enabled && drawable(g.image.image)) add(kind::ui_image, 0, 1);
    if (g.mesh && !g.mesh->vertices.empty() && !g.mesh->triangles.empty()) add(kind::mesh, g.mesh->sorting_order, 2);
    // a skeleton sorts with its object's sprite order (the sprite itself is usually disabled)
    if (g.skeleton && g.skeleton->data()) add(kind::skeleton, g.renderer.sorting_order, 3);
    if (g.label && g.label->enabled && !g.label->vertices.empty()) add(kind::label, g.label->sorting_order, 4);

    w.for_each_child(g.self, [&](obj_ref c) {
        if (const game_object* cg = c.get()) visit(w, *cg, m, st);
    });
}

bool baked_textures::load(const std::string& path, std::string& err) {
    index.clear();
    rects.clear();
    std::string text;
    // An unreadable file is no error: the index stays empty and lookups fall through to the
    // sprites.
    if (!read_whole_file(path, text)) return true;
    try {
        auto j = nlohmann::json::parse(text);
        if (!j.contains("textures")) return true;
        for (const auto& t : j.at("textures")) {
            const auto& uv = t.at("uv");
            rect r{t.at("page").get<int>(), uv.at(0).get<float>(), uv.at(1).get<float>(), uv.at(2).get<float>(),
                   uv.at(3).get<float>()};
            // The size before push_back is the position the rectangle is about to take. When a
            // name occurs twice, the later entry wins.
            index[t.at("name").get<std::string>()] = static_cast<int>(rects.size());
            rects.push_back(r);
        }
    } catch (const nlohmann::json::exception& e) {
        err = path + ": " + e.what();
        return false;
    }
    return true;
}

void render_list::build(const runtime& rt, const baked_textures& textures) {
    // clear() keeps the vectors' capacity, so frames of similar size need few new allocations.
    items_.clear();
    vertices_.clear();
    indices_.clear();
    batches_.clear();
    stats_ = {};
    seq_ = 0;

    const world& w = rt.objects;
    mat4 identity;
    w.for_each_root([&](obj_ref r) {
        if (const game_object* g = r.get()) visit(w, *g, identity, {render_pass::play, 0, 0});
    });

    // Each item's place in the frame as two integers compared in turn (see the draw order above):
    // the play field's passes by pass, depth far to near, sorting order and tree position; the
    // interface by canvas sorting order, canvas and tree position.
    auto depth_key = [](float z) {
        // Without this the two zeros would get different depth keys, and the sorting order between
        // objects at the same depth would not be compared.
        if (z == 0) z = 0;  // -0 sorts with +0
        uint32_t b;
        std::memcpy(&b, &z, sizeof b);
        // As unsigned integers the bits of positive floats rise with the value and those of
        // negative ones fall, so negatives are inverted and positives moved above them: -1 becomes
        // 0x407fffff and 1 becomes 0xbf800000. The final inversion then puts 1 before -1.
        b = (b & 0x80000000u) ? ~b : b | 0x80000000u;  // ascending with z
        return ~b;                                      // larger z (farther) first
    };
    // Flipping the sign bit makes unsigned comparison follow signed order: -1 becomes 0x7fffffff,
    // 0 becomes 0x80000000.
    auto signed_key = [](int v) { return static_cast<uint32_t>(v) ^ 0x80000000u; };
    keys_.resize(items_.size());
    for (uint32_t i = 0; i < items_.size(); ++i) {
        const item& it = items_[i];
        // The pass sits above the 32 bits of depth or order, so no depth can carry an item into
        // another pass.
        const uint64_t pass = static_cast<uint64_t>(it.pass) << 32;
        sort_key& k = keys_[i];
        k.index = i;
        if (it.pass != render_pass::ui) {
            k.a = pass | depth_key(it.depth);
            k.b = static_cast<uint64_t>(signed_key(it.order)) << 32 | static_cast<uint32_t>(it.seq);
        } else {
            k.a = pass | signed_key(it.order);
            // The canvas number comes before the tree position, so two canvases with the same
            // sorting order do not interleave, even when one is nested in the other.
            k.b = static_cast<uint64_t>(static_cast<uint32_t>(it.canvas_seq)) << 32 | static_cast<uint32_t>(it.seq);
        }
    }
    // The item's seq is in the low half of b and differs between items, so no two keys tie and the
    // unstable std::sort still gives the same order each time.
    std::sort(keys_.begin(), keys_.end(), [](const sort_key& x, const sort_key& y) { return x.a != y.a ? x.a < y.a : x.b < y.b; });
    for (const sort_key& k : keys_) emit(items_[k.index], rt, textures);
}

void render_list::fit_view(const camera& cam, int w, int h) {
    // A half height of zero or less falls back to 1, which keeps the divisions below finite. With
    // half_height 5 and 1280 x 720 pixels, half_w is about 8.89 and px_per_unit is 72.
    const float half_h = cam.half_height > 0 ? cam.half_height : 1;
    const float half_w = half_h * float(w) / float(std::max(h, 1));
    px_per_unit = float(h) * 0.5f / half_h;
    // The interface view is centred on the origin and ignores the camera's position, so canvases
    // stay put while the play field scrolls.
    ui_view = {-half_w, -half_h, half_w, half_h};
    play_view = {cam.position.x - half_w, cam.position.y - half_h, cam.position.x + half_w, cam.position.y + half_h};
}

// Returns the base vertex that the caller's indices count from. The caller must then append
// exactly n vertices and its indices, and add their number to batches_.back().index_count; calling
// this after appending would give a wrong base.
int render_list::open_batch(render_pass pass, render_shader shader, int texture, int n) {
    int count = static_cast<int>(vertices_.size());
    if (!batches_.empty()) {
        render_batch& b = batches_.back();
        // Only the last batch can be continued, since joining an earlier one would change the
        // paint order. The size limit counts from the batch's base, which keeps every relative
        // index within 16 bits.
        if (b.pass == pass && b.shader == shader && b.texture == texture && count - b.base_vertex + n <= BATCH_VERTICES)
            return b.base_vertex;
    }
    batches_.push_back({pass, shader, texture, count, static_cast<int>(indices_.size()), 0});
    return count;
}

void render_list::emit_quad(const item& it, const mat4& m, const sprite& s, Color c, bool flip_x, bool flip_y) {
    // the part of the drawing on the page (the bake leaves out its transparent border)
    float x0 = (s.trim_x0 - s.pivot.x) * s.size.x, x1 = (s.trim_x1 - s.pivot.x) * s.size.x;
    // Trims and pivot are fractions of the full size, so trimming does not shift the drawing: size
    // 2, pivot 0.5 and trim 0.25 to 1 give y from -0.5 to 1.
    float y0 = (s.trim_y0 - s.pivot.y) * s.size.y, y1 = (s.trim_y1 - s.pivot.y) * s.size.y;
    // mirroring is about the pivot, as the object's own scale of -1 would be
    float fx = flip_x ? -1.f : 1.f, fy = flip_y ? -1.f : 1.f;
    // Corners run from bottom left to bottom right, top right and top left. The lower edge takes
    // v1 and the upper v0, because v grows downwards on the page.
    const float corners[4][4] = {{x0, y0, s.u0, s.v1}, {x1, y0, s.u1, s.v1}, {x1, y1, s.u1, s.v0}, {x0, y1, s.u0, s.v0}};
    Vector2 p[4];
    // Only the positions are mirrored, each corner keeping its uv: x from -0.5 to 1.5 becomes 0.5
    // to -1.5. One flip also reverses the winding.
    for (int i = 0; i < 4; ++i) p[i] = apply2(m, corners[i][0] * fx, corners[i][1] * fy);
    // Culling comes before open_batch(), so an unseen quad neither opens a batch nor splits one.
    if (outside(view_of(it.pass), p)) {
        ++stats_.culled;
        return;
    }
    uint8_t col[4];
    premultiplied(c, col);
    int base = open_batch(it.pass, render_shader::sprite, s.texture, 4);
    // Indices are relative to the batch's base: with base 1000 and 1040 vertices so far, first is
    // 40 and the quad uses 40, 41, 42, 40, 42, 43.
    int first = static_cast<int>(vertices_.size()) - base;
    const size_t at = vertices_.size();
    vertices_.resize(at + 4);
    // The pointer is taken after the resize, which may move the storage.
    render_vertex* out = vertices_.data() + at;
    for (int i = 0; i < 4; ++i) out[i] = {p[i].x, p[i].y, corners[i][2], corners[i][3], col[0], col[1], col[2], col[3], 0};
    const size_t ia = indices_.size();
    indices_.resize(ia + 6);
    uint16_t* idx = indices_.data() + ia;
    for (int i : {0, 1, 2, 0, 2, 3}) *idx++ = static_cast<uint16_t>(first + i);
    batches_.back().index_count += 6;
}

void render_list::emit(const item& it, const runtime& rt, const baked_textures& textures) {
    const game_object& g = *it.obj;
    switch (it.k) {
        case kind::sprite:
            emit_quad(it, it.m, *g.renderer.image, g.renderer.color, g.renderer.flip_x, g.renderer.flip_y);
            // Counts items handled, even when their quads were culled; stats_.culled counts the
            // quads, triangles and glyphs left out.
            ++stats_.sprites;
            break;
        case kind::ui_image:
            emit_quad(it, it.m, *g.image.image, g.image.color, false, false);
            ++stats_.ui_images;
            break;
        case kind::mesh: {
            const mesh_renderer& mr = *g.mesh;
            int n = static_cast<int>(mr.vertices.size());
            if (n > BATCH_VERTICES) break;  // more than 16-bit indices reach; the waves use 150
            Color c = mr.color;
            int texture = render_texture::WHITE;
            baked_textures::rect place;
            if (mr.mat) {
                c = c * mr.mat->color;
                if (!mr.mat->texture.empty()) {
                    // The baked textures are asked first, then the sprite resource of the same
                    // name. If neither gives a page, texture stays WHITE.
                    auto t = textures.index.find(mr.mat->texture);
                    const sprite* s = nullptr;
                    if (t != textures.index.end()) {
                        place = textures.rects[static_cast<size_t>(t->second)];
                    } else if ((s = rt.sprites.resource(mr.mat->texture)) && s->texture >= 0) {
                        place = {s->texture, s->u0, s->v0, s->u1, s->v1, s->trim_x0, s->trim_y0, s->trim_x1, s->trim_y1};
                    }
                    if (place.page >= 0) texture = place.page;
                }
            }
            // the triangles that reach the view; a triangle that names a vertex the mesh does not
            // have is left out, not drawn wild
            mesh_points_.resize(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) mesh_points_[i] = apply2(it.m, mr.vertices[i].x, mr.vertices[i].y);
            mesh_visible_.clear();
            const view_rect& view = view_of(it.pass);
            // Drops an incomplete last triple: 8 indices give 6.
            size_t tri = mr.triangles.size() / 3 * 3;
            for (size_t t = 0; t < tri; t += 3) {
                int32_t a = mr.triangles[t], b = mr.triangles[t + 1], d = mr.triangles[t + 2];
                if (a < 0 || b < 0 || d < 0 || a >= n || b >= n || d >= n) continue;
                const Vector2 corner[3] = {mesh_points_[a], mesh_points_[b], mesh_points_[d]};
                if (outside(view, corner)) {
                    ++stats_.culled;
                    continue;
                }
                for (int32_t k : {a, b, d}) mesh_visible_.push_back(static_cast<uint16_t>(k));
            }
            if (mesh_visible_.empty()) break;
            uint8_t col[4];
            premultiplied(c, col);
            // Room is taken for all n vertices, including those only culled triangles use, so the
            // mesh's own numbering holds after adding first and nothing has to be renumbered.
            int base = open_batch(it.pass, render_shader::sprite, texture, n);
            int first = static_cast<int>(vertices_.size()) - base;
            // A uv list of another length than the vertices is ignored, and every vertex then uses
            // (0, 0).
            bool has_uv = mr.uv.size() == mr.vertices.size();
            const size_t at = vertices_.size();
            vertices_.resize(at + static_cast<size_t>(n));
            render_vertex* out = vertices_.data() + at;
            for (int i = 0; i < n; ++i) {
                Vector2 uv = has_uv ? mr.uv[i] : Vector2{0, 0};
                // mesh v runs from the foot (0, the bottom row) up to the crest (1); a sprite's
                // trimmed border lies outside its uv, where the clamped edge is transparent
                const float fu = (uv.x - place.trim_x0) / (place.trim_x1 - place.trim_x0);
                // Rescales from the full drawing to its trimmed part: with trim_y from 0.25 to
                // 0.75, 0.5 stays 0.5, while 0.9 becomes 1.3 and is clamped to 1, the row at v0.
                const float fv = (uv.y - place.trim_y0) / (place.trim_y1 - place.trim_y0);
                float u = place.u0 + std::clamp(fu, 0.f, 1.f) * (place.u1 - place.u0);
                float v = place.v1 + std::clamp(fv, 0.f, 1.f) * (place.v0 - place.v1);
                out[i] = {mesh_points_[i].x, mesh_points_[i].y, u, v, col[0], col[1], col[2], col[3], 0};
            }
            const size_t ia = indices_.size();
            indices_.resize(ia + mesh_visible_.size());
            uint16_t* idx = indices_.data() + ia;
            for (uint16_t k : mesh_visible_) *idx++ = static_cast<uint16_t>(first + k);
            const int added = static_cast<int>(mesh_visible_.size());
            batches_.back().index_count += added;
            ++stats_.meshes;
            break;
        }
        case kind::skeleton: {
            const skeleton_player& sp = *g.skeleton;
            // The slots are painted in index order and share the item's single place in the sort,
            // so no other object can come between them.
            for (size_t i = 0; i < sp.slot_count(); ++i) {
                skeleton_slot_draw d = sp.slot_draw(i);
                if (!drawable(d.image)) continue;
                // slot space -> skeleton space -> world
                mat4 t;
                // The slot's a, b and c, d fill the first two columns, so x becomes a * x + c * y
                // + tx. In it.m * t below, the slot's transform acts first and the object's
                // second.
                t.m[0] = d.transform.a, t.m[1] = d.transform.b;
                t.m[4] = d.transform.c, t.m[5] = d.transform.d;
                t.m[12] = d.transform.tx, t.m[13] = d.transform.ty;
                emit_quad(it, it.m * t, *d.image, d.color, false, false);
            }
            ++stats_.skeletons;
            break;
        }
        case kind::label: {
            const text_label& lb = *g.label;
            // Each glyph is six vertices, two triangles without shared corners; an incomplete last
            // group is dropped.
            int n = static_cast<int>(lb.vertices.size()) / 6 * 6;
            if (n == 0) break;
            // atlas pixels per screen pixel: the edge is smoothed over about 0.7 of a screen pixel
            float sx = std::sqrt(it.m.m[0] * it.m.m[0] + it.m.m[1] * it.m.m[1]);
            // sx is the length of the matrix's first column, so rotation leaves it alone. Font
            // size 0.5 at scale 2 and 72 pixels per unit gives 72 pixels per em; the floor avoids
            // dividing by zero below.
            float screen_px_per_em = std::max(lb.font_size * sx * px_per_unit, 1e-3f);
            for (int q = 0; q < n; q += 6) {
                const glyph_vertex& g0 = lb.vertices[q];
                int page = 0;
                if constexpr (requires { g0.page; }) page = g0.page;
                if (page < 0) continue;  // a blank: nothing to draw
                Vector2 p[6];
                for (int i = 0; i < 6; ++i) p[i] = apply2(it.m, lb.vertices[q + i].position.x, lb.vertices[q + i].position.y);
                if (outside(view_of(it.pass), p)) {
                    ++stats_.culled;
                    continue;
                }
                font_page_params fp = static_cast<size_t>(page) < font_pages.size() ? font_pages[page] : font_page_params{};
                // The field changes by 0.5 over spread_px atlas pixels. With spread 8, em 64 and
                // 72 screen pixels per em that is 0.0625 for an atlas pixel, 0.889 atlas pixels
                // for a screen pixel, and aux is about 0.039.
                float aux = 0.7f * (0.5f / std::max(fp.spread_px, 0.5f)) * fp.em_px / screen_px_per_em;
                // Every font page is a texture of its own, so a label whose glyphs alternate
                // between pages breaks into several batches.
                int base = open_batch(it.pass, render_shader::sdf, render_texture::FONT + page, 6);
                int first = static_cast<int>(vertices_.size()) - base;
                for (int i = 0; i < 6; ++i) {
                    const glyph_vertex& gv = lb.vertices[q + i];
                    uint8_t col[4];
                    premultiplied(gv.color, col);
                    vertices_.push_back({p[i].x, p[i].y, gv.uv.x, gv.uv.y, col[0], col[1], col[2], col[3], aux});
                    indices_.push_back(static_cast<uint16_t>(first + i));
                }
                batches_.back().index_count += 6;
            }
            ++stats_.labels;
            break;
        }
    }
}

// ---- the frame's digest ---------------------------------------------------------------------

namespace {

// A word-at-a-time mix (multiply, rotate, xor): fast over the frame's few hundred kilobytes and
// moved by any change of any byte.
struct digest {
    uint64_t h = 0x9e3779b97f4a7c15ull;
    void word(uint64_t w) {
        // Both multipliers are odd, so each step can be undone and loses nothing: two inputs that
        // differ in a single word end with different digests. The added constant keeps zero words
        // from leaving a zero state at zero.
        h ^= w * 0xff51afd7ed558ccdull;
        h = (h << 27 | h >> 37) * 0xc4ceb9fe1a85ec53ull + 0x52dce729;
    }
    void bytes(const void* data, size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            word(w);
        }
        uint64_t tail = 0;
        // Takes the 0 to 7 bytes left over; the length goes into the top byte, which they never
        // fill, so 3 zero bytes and 5 zero bytes differ.
        std::memcpy(&tail, p + i, n - i);
        word(tail ^ static_cast<uint64_t>(n) << 56);
    }
    void real(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        word(u);
    }
};

}  // namespace

uint64_t render_list::signature() const {
    digest d;
    // The vertices are read as raw bytes, so render_vertex must not gain padding: its stray
    // contents could make equal frames differ.
    d.bytes(vertices_.data(), vertices_.size() * sizeof(render_vertex));
    d.bytes(indices_.data(), indices_.size() * sizeof(uint16_t));
    for (const render_batch& b : batches_) {
        // Pass, shader and texture take bits 0, 8 and 16 upwards. The cast to 32 bits stops a
        // negative texture id from spreading its sign over the top bits.
        d.word(static_cast<uint64_t>(b.pass) | static_cast<uint64_t>(b.shader) << 8 |
               static_cast<uint64_t>(static_cast<uint32_t>(b.texture)) << 16);
        d.word(static_cast<uint64_t>(static_cast<uint32_t>(b.base_vertex)) |
               static_cast<uint64_t>(static_cast<uint32_t>(b.first_index)) << 32);
        d.word(static_cast<uint32_t>(b.index_count));
    }
    return d.h;
}

uint64_t frame_signature(const render_list& list, const camera& cam, int fb_w, int fb_h, int vp_x, int vp_y, int vp_w,
                         int vp_h, uint64_t textures_changed) {
    digest d;
    d.word(list.signature());
    // The vertices are in world units, so a camera move may leave them unchanged and has to be
    // mixed in separately.
    for (float f : {cam.half_height, cam.position.x, cam.position.y, cam.background.r, cam.background.g,
                    cam.background.b})
        d.real(f);
    d.word(static_cast<uint64_t>(static_cast<uint32_t>(fb_w)) | static_cast<uint64_t>(static_cast<uint32_t>(fb_h)) << 32);
    d.word(static_cast<uint64_t>(static_cast<uint32_t>(vp_x)) | static_cast<uint64_t>(static_cast<uint32_t>(vp_y)) << 32);
    d.word(static_cast<uint64_t>(static_cast<uint32_t>(vp_w)) | static_cast<uint64_t>(static_cast<uint32_t>(vp_h)) << 32);
    // Batches name textures by id, so replacing the pixels behind an id shows only through this
    // counter.
    d.word(textures_changed);
    return d.h;
}

}  // namespace kw
