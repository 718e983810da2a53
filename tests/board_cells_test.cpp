// The result boards drawn with a framed cell for each counter: each counter's figure and caption
// stand in the middle of their own cell, so a board reads balanced for the number of figures its
// stage shows. The cells are read from the board's drawing (assets/art/image/result_boardN.svg,
// y down from its top); the figures from the board the game lays out.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run_fixture.h"

namespace kw {
namespace {

using test::run_field;

struct cell {
    float top, bottom;  // drawing units from the drawing's top edge
};

struct board_drawing {
    float height = 0;  // the viewBox's
    std::vector<cell> cells;
};

// The drawing's height and its cells: the paper-shaded boxes ("#dccba6") framed from x 30 to 422.
board_drawing read_board(const std::string& file, std::string& err) {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string svg = ss.str();
    board_drawing d;
    std::smatch m;
    if (!std::regex_search(svg, m, std::regex(R"re(viewBox="0 0 [0-9.]+ ([0-9.]+)")re"))) {
        err = file + ": no viewBox";
        return d;
    }
    d.height = std::stof(m[1]);
    const std::regex box(R"re(<path d="M30 ([0-9.]+)Q226 [0-9.]+ 422 [0-9.]+L422\.6 ([0-9.]+)Q[^"]*" fill="#dccba6")re");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), box); it != std::sregex_iterator(); ++it)
        d.cells.push_back({std::stof((*it)[1]), std::stof((*it)[2])});
    return d;
}

TEST(result_board_cells, every_counter_stands_in_the_middle_of_its_own_cell) {
    struct board_case {
        stagename stage;
        const char* drawing;
    };
    const board_case cases[] = {
        {kanagawa, "result_board1.svg"},
        {redfuji, "result_board3.svg"},
        {night, "result_board4.svg"},
    };
    // a figure of brush digits at scale 0.6 is 58 units tall; its line may sit this far off the
    // cell's middle before the board reads lopsided
    constexpr float FIGURE_HALF_HEIGHT = 96 * 0.6f * 0.5f;
    constexpr float OFF_MIDDLE = 6;
    for (const board_case& c : cases) {
        SCOPED_TRACE(c.drawing);
        std::string err;
        const board_drawing d = read_board(std::string(KELPORA_ASSET_DIR) + "/art/image/" + c.drawing, err);
        ASSERT_TRUE(err.empty()) << err;
        run_field f(c.stage);
        ASSERT_TRUE(f.ok()) << f.t.err;
        runtime& rt = *f.t.rt;
        f.pc->scoring.result_disp();
        obj_ref board = f.pc->scoring.result_board;
        ASSERT_TRUE(board);
        obj_ref frame = rt.objects.find_child(board, "frame");
        ASSERT_TRUE(frame && frame->renderer.image);
        const sprite& s = *frame->renderer.image;
        ASSERT_FLOAT_EQ(s.size.y, d.height) << "the bake's height is the drawing's";
        // the drawing's y from its top edge, in the board's units (y up)
        const float top = frame->local_position.y + (1 - s.pivot.y) * s.size.y * frame->local_scale.y;
        auto board_y = [&](float drawing_y) { return top - drawing_y * frame->local_scale.y; };

        std::vector<float> rows;
        for (const effect& e : f.t.anim().effdata)
            if (e.type == efftype::POINT_RESULT) rows.push_back(e.obj->local_position.y);
        ASSERT_EQ(d.cells.size(), rows.size()) << "one cell for each counter";
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE("counter " + std::to_string(i));
            const float hi = board_y(d.cells[i].top), lo = board_y(d.cells[i].bottom);
            EXPECT_NEAR(rows[i], (hi + lo) / 2, OFF_MIDDLE) << "cell from " << hi << " to " << lo;
            EXPECT_LT(rows[i] + FIGURE_HALF_HEIGHT, hi);
            EXPECT_GT(rows[i] - FIGURE_HALF_HEIGHT, lo);
            obj_ref cap = rt.objects.find_child(board, "caption" + std::to_string(i));
            ASSERT_TRUE(cap);
            EXPECT_FLOAT_EQ(cap->local_position.y, rows[i]);
        }
    }
}

}  // namespace
}  // namespace kw
