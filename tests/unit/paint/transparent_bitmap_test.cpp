/*
 * Paints into an in-memory graphics double and reads single pixels back. The first group checks
 * DrawTransparentBitmap, where one colour lets the background through; the second checks the
 * double's own blits and its error reports; the third runs the dialog's OnPaint, minimized and
 * normal. Besides pixels, many tests require an empty error list and no live objects, so a leaked
 * or wrongly deleted handle fails them as well.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dialog/skylift_dlg.h"
#include "resources/resource_ids.h"
#include "support/dialog_fixture.h"
#include "support/headless_graphics.h"

namespace skylift::test {
namespace {

constexpr ColorRef kWhite = Rgb(255, 255, 255);
constexpr ColorRef kDialogGrey = Rgb(240, 240, 240);

// One row of a picture: each colour that matters next to its neighbours.
struct BitmapCase {
    const char* what;
    ColorRef picture;
    bool transparent;
};
// Two cases differ from white by one in a single channel, so a comparison with tolerance, or one
// that ignores red or blue, would be caught.
const BitmapCase kCases[] = {
    {"exactly white", kWhite, true},
    {"black", Rgb(0, 0, 0), false},
    {"white but one in red", Rgb(254, 255, 255), false},
    {"white but one in blue", Rgb(255, 255, 254), false},
    {"red", Rgb(255, 0, 0), false},
    {"navy", Rgb(16, 40, 96), false},
    {"light grey", Rgb(192, 192, 192), false},
};
// Derived from the table, so a new case widens the picture and the rectangles drawn for it.
constexpr int kCount = static_cast<int>(sizeof kCases / sizeof kCases[0]);

class TransparentBitmapTest : public ::testing::Test {
  protected:
    // Draw uses this id whether or not AddPicture has run, which is how the missing bitmap case
    // comes about.
    static constexpr int kBitmapId = 77;
    HeadlessGraphics graphics{40, 10, kDialogGrey};

    // Two rows: the cases in order, then in reverse, so no pixel's fate depends
    // on its place.
    void AddPicture() {
        std::vector<ColorRef> pixels;
        for (const auto& c : kCases) pixels.push_back(c.picture);
        for (int i = kCount - 1; i >= 0; --i) pixels.push_back(kCases[i].picture);
        graphics.AddBitmapResource(kBitmapId, kCount, 2, pixels);
    }

    void Draw(const Rect& rect, ColorRef transparent = kWhite) {
        const GdiHandle dc = graphics.BeginPaint();
        CSkyliftDlg::DrawTransparentBitmap(graphics, dc, kBitmapId, rect, transparent);
        graphics.EndPaint(dc);
    }
};

TEST_F(TransparentBitmapTest, WhiteShowsTheBackgroundAndEveryOtherColourItself) {
    AddPicture();
    // Right and bottom are exclusive: columns 3 to 9 and rows 4 and 5, exactly the picture's 7 by
    // 2 pixels.
    Draw({3, 4, 3 + kCount, 6});
    for (int i = 0; i < kCount; ++i) {
        const BitmapCase& c = kCases[i];
        const ColorRef expected = c.transparent ? kDialogGrey : c.picture;
        EXPECT_EQ(graphics.ClientPixel(3 + i, 4), expected) << c.what;
        // The second row is reversed, so case 0, the white one, sits at 3 + 7 - 1 - 0 = column 9.
        EXPECT_EQ(graphics.ClientPixel(3 + kCount - 1 - i, 5), expected) << c.what << ", row 2";
    }
    // The message is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(graphics.Errors().empty()) << graphics.Errors().front();
    EXPECT_EQ(graphics.LiveObjects(), 0) << "contexts or bitmaps left behind";
}

TEST_F(TransparentBitmapTest, LeavesEverythingOutsideTheRectangleAlone) {
    AddPicture();
    Draw({3, 4, 3 + kCount, 6});
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 40; ++x) {
            if (x >= 3 && x < 3 + kCount && y >= 4 && y < 6) continue;
            ASSERT_EQ(graphics.ClientPixel(x, y), kDialogGrey) << x << "," << y;
        }
    }
}

TEST_F(TransparentBitmapTest, AnotherTransparentColourLeavesWhiteVisible) {
    AddPicture();
    // Red is one of the cases: its pixel now shows the background, and white is drawn like any
    // other colour.
    const ColorRef red = Rgb(255, 0, 0);
    Draw({0, 0, kCount, 2}, red);
    for (int i = 0; i < kCount; ++i) {
        const BitmapCase& c = kCases[i];
        EXPECT_EQ(graphics.ClientPixel(i, 0), c.picture == red ? kDialogGrey : c.picture) << c.what;
    }
}

TEST_F(TransparentBitmapTest, AMissingBitmapDrawsNothingAndLeaksNothing) {
    // No picture was added, so the load finds nothing; this must pass quietly, without a reported
    // error.
    Draw({0, 0, 10, 2});
    for (int x = 0; x < 10; ++x) EXPECT_EQ(graphics.ClientPixel(x, 0), kDialogGrey);
    EXPECT_TRUE(graphics.Errors().empty());
    EXPECT_EQ(graphics.LiveObjects(), 0);
}

// The raster operations themselves, as the system defines them for a monochrome
// mask meeting a colour context.
TEST(HeadlessGraphics, MonochromeMeetsColourByTheContextColours) {
    // Four pixels wide: the left two take the plain copy, the right two the AND.
    HeadlessGraphics graphics{4, 1, kWhite};
    graphics.AddBitmapResource(1, 2, 1, {Rgb(1, 2, 3), Rgb(9, 9, 9)});
    const GdiHandle colourDc = graphics.CreateCompatibleDC(0);
    const GdiHandle monoDc = graphics.CreateCompatibleDC(0);
    const GdiHandle picture = graphics.LoadBitmap(1);
    const GdiHandle mono = graphics.CreateBitmap(2, 1, 1, 1);
    // The previous objects are kept because they have to be selected back before the bitmaps are
    // deleted.
    const GdiHandle oldColour = graphics.SelectObject(colourDc, picture);
    const GdiHandle oldMono = graphics.SelectObject(monoDc, mono);

    // Colour to mono: the source's background colour is 1, the rest 0.
    graphics.SetBkColor(colourDc, Rgb(9, 9, 9));
    // Only the second pixel equals the background colour, so the mask becomes 0, 1.
    graphics.BitBlt(monoDc, 0, 0, 2, 1, colourDc, 0, 0, RasterOp::SrcCopy);
    // Mono to colour: 1 takes the destination's background, 0 its text colour.
    graphics.SetBkColor(colourDc, Rgb(0x10, 0x20, 0x30));
    graphics.SetTextColor(colourDc, Rgb(0x0F, 0x0F, 0x0F));
    // Replaces the picture's own colours: mask 0 becomes 0x0F in all channels, mask 1 becomes
    // 0x10, 0x20, 0x30.
    graphics.BitBlt(colourDc, 0, 0, 2, 1, monoDc, 0, 0, RasterOp::SrcCopy);

    const GdiHandle paint = graphics.BeginPaint();
    graphics.BitBlt(paint, 0, 0, 2, 1, colourDc, 0, 0, RasterOp::SrcCopy);
    graphics.BitBlt(paint, 2, 0, 2, 1, colourDc, 0, 0, RasterOp::SrcAnd);
    graphics.EndPaint(paint);
    EXPECT_EQ(graphics.ClientPixel(0, 0), Rgb(0x0F, 0x0F, 0x0F));
    EXPECT_EQ(graphics.ClientPixel(1, 0), Rgb(0x10, 0x20, 0x30));
    // White has all bits set, so the AND leaves the source colour unchanged.
    EXPECT_EQ(graphics.ClientPixel(2, 0), kWhite & Rgb(0x0F, 0x0F, 0x0F));

    // Frees both bitmaps from their contexts first, since deleting a selected bitmap is reported
    // as an error.
    graphics.SelectObject(colourDc, oldColour);
    graphics.SelectObject(monoDc, oldMono);
    graphics.DeleteObject(mono);
    graphics.DeleteObject(picture);
    graphics.DeleteDC(colourDc);
    graphics.DeleteDC(monoDc);
    EXPECT_TRUE(graphics.Errors().empty());
    EXPECT_EQ(graphics.LiveObjects(), 0);
}

TEST(HeadlessGraphics, ReportsABitmapDeletedWhileSelected) {
    HeadlessGraphics graphics{1, 1, kWhite};
    const GdiHandle dc = graphics.CreateCompatibleDC(0);
    const GdiHandle bitmap = graphics.CreateBitmap(1, 1, 1, 24);
    graphics.SelectObject(dc, bitmap);
    // The old object was not selected back, so the bitmap is still in use by dc here.
    graphics.DeleteObject(bitmap);
    EXPECT_FALSE(graphics.Errors().empty());
}

// OnPaint on the dialog itself.
class DialogPaintTest : public ::testing::Test {
  protected:
    DialogRig rig;
};

TEST_F(DialogPaintTest, MinimizedDrawsTheIconCentredAfterErasingTheIconBackground) {
    struct IconCase {
        int clientWidth, clientHeight, iconWidth, iconHeight, x, y;
    };
    // The position is (client - icon + 1) / 2 in integer arithmetic: 160 gives 129 / 2 = 64, 161
    // gives 130 / 2 = 65. For a width of 20 it is -11 / 2 = -5, where a shift or rounding down
    // would give -6.
    const IconCase cases[] = {
        {160, 40, 32, 32, 64, 4},
        {161, 41, 32, 32, 65, 5},  // odd sizes round up by the +1
        {32, 32, 32, 32, 0, 0},
        {20, 10, 32, 32, -5, -10},  // smaller than the icon: truncated toward zero
    };
    for (const auto& c : cases) {
        // The same dialog paints every case, but into new graphics, so exactly one icon is
        // expected each time.
        HeadlessGraphics graphics{c.clientWidth, c.clientHeight, kDialogGrey};
        graphics.SetIconic(true);
        graphics.SetIconSize(c.iconWidth, c.iconHeight);
        rig.dlg->OnPaint(graphics);
        ASSERT_EQ(graphics.IconsDrawn().size(), 1u);
        EXPECT_EQ(graphics.IconsDrawn()[0].x, c.x) << c.clientWidth << "x" << c.clientHeight;
        EXPECT_EQ(graphics.IconsDrawn()[0].y, c.y) << c.clientWidth << "x" << c.clientHeight;
        EXPECT_EQ(graphics.IconsDrawn()[0].icon, rig.dlg->m_hIcon);
        EXPECT_EQ(graphics.IconEraseMessages().size(), 1u);
        EXPECT_NE(graphics.IconEraseMessages()[0], 0u);
        EXPECT_FALSE(graphics.IsPainting());
        EXPECT_TRUE(graphics.Errors().empty());
    }
}

TEST_F(DialogPaintTest, NormalPaintDrawsTheBannerAt105By10WithWhiteLeftOut) {
    HeadlessGraphics graphics{480, 120, kDialogGrey};
    // A banner of the real size: white, with a black frame and one off-white pixel.
    std::vector<ColorRef> banner(352 * 76, kWhite);
    // Blackens rows 0 and 75, which is enough to mark all four corners.
    for (int x = 0; x < 352; ++x) banner[x] = banner[75 * 352 + x] = Rgb(0, 0, 0);
    // Column 200, row 40 of the banner lands at 105 + 200 = 305, 10 + 40 = 50 in the client area.
    banner[40 * 352 + 200] = Rgb(254, 255, 255);
    graphics.AddBitmapResource(IDB_BANNER, 352, 76, banner);
    rig.dlg->OnPaint(graphics);

    EXPECT_EQ(graphics.ClientPixel(105, 10), Rgb(0, 0, 0));
    // The last banner pixel: 105 + 351 = 456 and 10 + 75 = 85. Column 457 and row 86 already lie
    // outside.
    EXPECT_EQ(graphics.ClientPixel(456, 85), Rgb(0, 0, 0));
    EXPECT_EQ(graphics.ClientPixel(104, 10), kDialogGrey);
    EXPECT_EQ(graphics.ClientPixel(457, 85), kDialogGrey);
    EXPECT_EQ(graphics.ClientPixel(105, 9), kDialogGrey);
    EXPECT_EQ(graphics.ClientPixel(105, 86), kDialogGrey);
    // Column 95, row 30 of the banner, where it is white, so the dialog's grey must show.
    EXPECT_EQ(graphics.ClientPixel(200, 40), kDialogGrey);
    EXPECT_EQ(graphics.ClientPixel(305, 50), Rgb(254, 255, 255));
    EXPECT_TRUE(graphics.IconsDrawn().empty());
    EXPECT_FALSE(graphics.IsPainting());
    EXPECT_TRUE(graphics.Errors().empty());
    EXPECT_EQ(graphics.LiveObjects(), 0);
}

TEST_F(DialogPaintTest, TheDraggedIconIsTheDialogIcon) {
    EXPECT_EQ(rig.dlg->OnQueryDragIcon(), rig.dlg->m_hIcon);
    EXPECT_EQ(rig.dlg->m_hIcon, static_cast<std::uintptr_t>(IDR_MAINFRAME));
}

}  // namespace
}  // namespace skylift::test
