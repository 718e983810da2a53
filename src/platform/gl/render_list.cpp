// Building a frame's batches from the display-object tree.
#include "platform/gl/render_list.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/runtime.h"

namespace kw {

void premultiplied(Color c, uint8_t out[4]) {
    float a = std::clamp(c.a, 0.f, 1.f);
    auto q = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
    out[0] = q(c.r * a);
    out[1] = q(c.g * a);
    out[2] = q(c.b * a);
    out[3] = q(a);
}

namespace {

bool drawable(const sprite* s) { return s && s->texture >= 0 && s->size.x > 0 && s->size.y > 0; }

Vector2 apply2(const mat4& m, float x, float y) { return {m.m[0] * x + m.m[4] * y + m.m[12], m.m[1] * x + m.m[5] * y + m.m[13]}; }

}  // namespace

void render_list::visit(const world& w, const game_object& g, const mat4& parent, walk_state st) {
    if (!g.active) return;
    mat4 m = parent * mat4::trs(g.local_position, g.local_rotation, g.local_scale);
    int seq = seq_++;
    if (!g.components.empty())
        if (const ui_canvas* c = g.get_component<ui_canvas>()) st = {render_pass::ui, c->sorting_order, seq};

    auto add = [&](kind k, int order, int part) {
        item it;
        it.pass = st.pass;
        if (st.pass == render_pass::play && order >= OVERLAY_ORDER) it.pass = render_pass::overlay;
        else if (st.pass == render_pass::play && order >= FRONT_ORDER) it.pass = render_pass::front;
        it.k = k;
        it.depth = m.m[14];
        it.order = it.pass == render_pass::ui ? st.canvas_order : order;
        it.canvas_seq = st.canvas_seq;
        it.seq = seq * 8 + part;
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
    std::ifstream in(path);
    if (!in) return true;
    try {
        auto j = nlohmann::json::parse(in);
        if (!j.contains("textures")) return true;
        for (const auto& t : j.at("textures")) {
            const auto& uv = t.at("uv");
            rect r{t.at("page").get<int>(), uv.at(0).get<float>(), uv.at(1).get<float>(), uv.at(2).get<float>(),
                   uv.at(3).get<float>()};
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
    items_.clear();
    order_.clear();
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

    for (uint32_t i = 0; i < items_.size(); ++i) order_.push_back(i);
    std::sort(order_.begin(), order_.end(), [&](uint32_t ia, uint32_t ib) {
        const item &a = items_[ia], &b = items_[ib];
        if (a.pass != b.pass) return a.pass < b.pass;
        if (a.pass != render_pass::ui) {
            if (a.depth != b.depth) return a.depth > b.depth;
            if (a.order != b.order) return a.order < b.order;
            return a.seq < b.seq;
        }
        if (a.order != b.order) return a.order < b.order;
        if (a.canvas_seq != b.canvas_seq) return a.canvas_seq < b.canvas_seq;
        return a.seq < b.seq;
    });
    for (uint32_t i : order_) emit(items_[i], rt, textures);
}

int render_list::open_batch(render_pass pass, render_shader shader, int texture, int n) {
    int count = static_cast<int>(vertices_.size());
    if (!batches_.empty()) {
        render_batch& b = batches_.back();
        if (b.pass == pass && b.shader == shader && b.texture == texture && count - b.base_vertex + n <= BATCH_VERTICES)
            return b.base_vertex;
    }
    batches_.push_back({pass, shader, texture, count, static_cast<int>(indices_.size()), 0});
    return count;
}

void render_list::emit_quad(const item& it, const mat4& m, const sprite& s, Color c, bool flip_x, bool flip_y) {
    float x0 = -s.pivot.x * s.size.x, x1 = (1 - s.pivot.x) * s.size.x;
    float y0 = -s.pivot.y * s.size.y, y1 = (1 - s.pivot.y) * s.size.y;
    // mirroring is about the pivot, as the object's own scale of -1 would be
    float fx = flip_x ? -1.f : 1.f, fy = flip_y ? -1.f : 1.f;
    uint8_t col[4];
    premultiplied(c, col);
    int base = open_batch(it.pass, render_shader::sprite, s.texture, 4);
    int first = static_cast<int>(vertices_.size()) - base;
    const float corners[4][4] = {{x0, y0, s.u0, s.v1}, {x1, y0, s.u1, s.v1}, {x1, y1, s.u1, s.v0}, {x0, y1, s.u0, s.v0}};
    for (const auto& k : corners) {
        Vector2 p = apply2(m, k[0] * fx, k[1] * fy);
        vertices_.push_back({p.x, p.y, k[2], k[3], col[0], col[1], col[2], col[3], 0});
    }
    for (int i : {0, 1, 2, 0, 2, 3}) indices_.push_back(static_cast<uint16_t>(first + i));
    batches_.back().index_count += 6;
}

void render_list::emit(const item& it, const runtime& rt, const baked_textures& textures) {
    const game_object& g = *it.obj;
    switch (it.k) {
        case kind::sprite:
            emit_quad(it, it.m, *g.renderer.image, g.renderer.color, g.renderer.flip_x, g.renderer.flip_y);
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
                    auto t = textures.index.find(mr.mat->texture);
                    const sprite* s = nullptr;
                    if (t != textures.index.end()) {
                        place = textures.rects[static_cast<size_t>(t->second)];
                    } else if ((s = rt.sprites.resource(mr.mat->texture)) && s->texture >= 0) {
                        place = {s->texture, s->u0, s->v0, s->u1, s->v1};
                    }
                    if (place.page >= 0) texture = place.page;
                }
            }
            uint8_t col[4];
            premultiplied(c, col);
            int base = open_batch(it.pass, render_shader::sprite, texture, n);
            int first = static_cast<int>(vertices_.size()) - base;
            bool has_uv = mr.uv.size() == mr.vertices.size();
            for (int i = 0; i < n; ++i) {
                Vector2 p = apply2(it.m, mr.vertices[i].x, mr.vertices[i].y);
                Vector2 uv = has_uv ? mr.uv[i] : Vector2{0, 0};
                // mesh v runs from the foot (0, the bottom row) up to the crest (1)
                float u = place.u0 + std::clamp(uv.x, 0.f, 1.f) * (place.u1 - place.u0);
                float v = place.v1 + std::clamp(uv.y, 0.f, 1.f) * (place.v0 - place.v1);
                vertices_.push_back({p.x, p.y, u, v, col[0], col[1], col[2], col[3], 0});
            }
            // a triangle that names a vertex the mesh does not have is left out, not drawn wild
            size_t tri = mr.triangles.size() / 3 * 3;
            int added = 0;
            for (size_t t = 0; t < tri; t += 3) {
                int32_t a = mr.triangles[t], b = mr.triangles[t + 1], d = mr.triangles[t + 2];
                if (a < 0 || b < 0 || d < 0 || a >= n || b >= n || d >= n) continue;
                indices_.push_back(static_cast<uint16_t>(first + a));
                indices_.push_back(static_cast<uint16_t>(first + b));
                indices_.push_back(static_cast<uint16_t>(first + d));
                added += 3;
            }
            batches_.back().index_count += added;
            ++stats_.meshes;
            break;
        }
        case kind::skeleton: {
            const skeleton_player& sp = *g.skeleton;
            for (size_t i = 0; i < sp.slot_count(); ++i) {
                skeleton_slot_draw d = sp.slot_draw(i);
                if (!drawable(d.image)) continue;
                // slot space -> skeleton space -> world
                mat4 t;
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
            int n = static_cast<int>(lb.vertices.size()) / 6 * 6;
            if (n == 0) break;
            // atlas pixels per screen pixel: the edge is smoothed over about 0.7 of a screen pixel
            float sx = std::sqrt(it.m.m[0] * it.m.m[0] + it.m.m[1] * it.m.m[1]);
            float screen_px_per_em = std::max(lb.font_size * sx * px_per_unit, 1e-3f);
            for (int q = 0; q < n; q += 6) {
                const glyph_vertex& g0 = lb.vertices[q];
                int page = 0;
                if constexpr (requires { g0.page; }) page = g0.page;
                if (page < 0) continue;  // a blank: nothing to draw
                font_page_params fp = static_cast<size_t>(page) < font_pages.size() ? font_pages[page] : font_page_params{};
                float aux = 0.7f * (0.5f / std::max(fp.spread_px, 0.5f)) * fp.em_px / screen_px_per_em;
                int base = open_batch(it.pass, render_shader::sdf, render_texture::FONT + page, 6);
                int first = static_cast<int>(vertices_.size()) - base;
                for (int i = 0; i < 6; ++i) {
                    const glyph_vertex& gv = lb.vertices[q + i];
                    Vector2 p = apply2(it.m, gv.position.x, gv.position.y);
                    uint8_t col[4];
                    premultiplied(gv.color, col);
                    vertices_.push_back({p.x, p.y, gv.uv.x, gv.uv.y, col[0], col[1], col[2], col[3], aux});
                    indices_.push_back(static_cast<uint16_t>(first + i));
                }
                batches_.back().index_count += 6;
            }
            ++stats_.labels;
            break;
        }
    }
}

}  // namespace kw
