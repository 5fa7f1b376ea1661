#include "support/headless_graphics.h"

namespace skylift {

HeadlessGraphics::HeadlessGraphics(int clientWidth, int clientHeight, ColorRef background) {
    m_client = NewBitmap({clientWidth, clientHeight, false,
                          std::vector<ColorRef>(static_cast<std::size_t>(clientWidth) *
                                                    static_cast<std::size_t>(clientHeight),
                                                background)});
}

GdiHandle HeadlessGraphics::NewBitmap(Bitmap bitmap) {
    const GdiHandle handle = m_next++;
    m_bitmaps.emplace(handle, std::move(bitmap));
    return handle;
}

HeadlessGraphics::Context* HeadlessGraphics::FindContext(GdiHandle dc) {
    auto it = m_contexts.find(dc);
    return it == m_contexts.end() ? nullptr : &it->second;
}

HeadlessGraphics::Bitmap* HeadlessGraphics::FindBitmap(GdiHandle bitmap) {
    auto it = m_bitmaps.find(bitmap);
    return it == m_bitmaps.end() ? nullptr : &it->second;
}

Rect HeadlessGraphics::GetClientRect() const {
    const Bitmap& client = m_bitmaps.at(m_client);
    return {0, 0, client.width, client.height};
}

int HeadlessGraphics::GetSystemMetric(SystemMetric metric) const {
    return metric == SystemMetric::IconWidth ? m_iconSize.first : m_iconSize.second;
}

GdiHandle HeadlessGraphics::BeginPaint() {
    if (m_paintDc != 0) Error("BeginPaint while painting");
    m_paintDc = m_next++;
    m_contexts.emplace(m_paintDc, Context{m_client, Rgb(255, 255, 255), Rgb(0, 0, 0)});
    return m_paintDc;
}

void HeadlessGraphics::EndPaint(GdiHandle dc) {
    if (dc == 0 || dc != m_paintDc) {
        Error("EndPaint without its BeginPaint");
        return;
    }
    m_contexts.erase(dc);
    m_paintDc = 0;
}

void HeadlessGraphics::SendIconEraseBackground(GdiHandle dc) { m_iconErase.push_back(dc); }

void HeadlessGraphics::DrawIcon(GdiHandle dc, int x, int y, std::uintptr_t icon) {
    if (dc != m_paintDc || dc == 0) Error("DrawIcon outside painting");
    m_iconsDrawn.push_back({x, y, icon});
}

GdiHandle HeadlessGraphics::CreateCompatibleDC(GdiHandle dc) {
    if (dc != 0 && !FindContext(dc)) {
        Error("CreateCompatibleDC of an unknown context");
        return 0;
    }
    const GdiHandle stock = NewBitmap({1, 1, true, {1}});
    const GdiHandle handle = m_next++;
    m_contexts.emplace(handle, Context{stock, Rgb(255, 255, 255), Rgb(0, 0, 0)});
    return handle;
}

void HeadlessGraphics::DeleteDC(GdiHandle dc) {
    Context* context = FindContext(dc);
    if (!context || dc == m_paintDc) {
        Error("DeleteDC of an unknown or paint context");
        return;
    }
    // The context's own 1 x 1 bitmap goes with it; anything else still selected is
    // a bitmap the caller forgot to select out.
    Bitmap* selected = FindBitmap(context->bitmap);
    if (selected && selected->width == 1 && selected->height == 1 && selected->mono) {
        m_bitmaps.erase(context->bitmap);
    } else {
        Error("DeleteDC with a bitmap still selected");
    }
    m_contexts.erase(dc);
}

GdiHandle HeadlessGraphics::LoadBitmap(int resourceId) {
    auto it = m_resources.find(resourceId);
    return it == m_resources.end() ? 0 : NewBitmap(it->second);
}

GdiHandle HeadlessGraphics::CreateBitmap(int width, int height, unsigned planes,
                                         unsigned bitsPerPixel) {
    if (width <= 0 || height <= 0 || planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 24)) {
        return 0;
    }
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    return NewBitmap({width, height, bitsPerPixel == 1, std::vector<ColorRef>(count, 0)});
}

void HeadlessGraphics::DeleteObject(GdiHandle bitmap) {
    if (!FindBitmap(bitmap) || bitmap == m_client) {
        Error("DeleteObject of an unknown bitmap");
        return;
    }
    for (const auto& [dc, context] : m_contexts) {
        if (context.bitmap == bitmap) {
            Error("DeleteObject of a bitmap still selected");
            return;
        }
    }
    m_bitmaps.erase(bitmap);
}

GdiHandle HeadlessGraphics::SelectObject(GdiHandle dc, GdiHandle bitmap) {
    Context* context = FindContext(dc);
    if (!context || !FindBitmap(bitmap) || dc == m_paintDc) {
        Error("SelectObject with an unknown context or bitmap");
        return 0;
    }
    for (const auto& [other, otherContext] : m_contexts) {
        if (other != dc && otherContext.bitmap == bitmap) {
            Error("SelectObject of a bitmap selected elsewhere");
            return 0;
        }
    }
    const GdiHandle previous = context->bitmap;
    context->bitmap = bitmap;
    return previous;
}

ColorRef HeadlessGraphics::SetBkColor(GdiHandle dc, ColorRef color) {
    Context* context = FindContext(dc);
    if (!context) return 0xFFFFFFFF;
    const ColorRef previous = context->background;
    context->background = color & 0xFFFFFF;
    return previous;
}

ColorRef HeadlessGraphics::SetTextColor(GdiHandle dc, ColorRef color) {
    Context* context = FindContext(dc);
    if (!context) return 0xFFFFFFFF;
    const ColorRef previous = context->text;
    context->text = color & 0xFFFFFF;
    return previous;
}

bool HeadlessGraphics::BitBlt(GdiHandle dst, int x, int y, int w, int h, GdiHandle src, int sx,
                              int sy, RasterOp op) {
    Context* to = FindContext(dst);
    Context* from = FindContext(src);
    if (!to || !from) {
        Error("BitBlt with an unknown context");
        return false;
    }
    Bitmap& target = m_bitmaps.at(to->bitmap);
    const Bitmap& source = m_bitmaps.at(from->bitmap);
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            const int tx = x + col, ty = y + row, fx = sx + col, fy = sy + row;
            if (tx < 0 || ty < 0 || tx >= target.width || ty >= target.height) continue;
            if (fx < 0 || fy < 0 || fx >= source.width || fy >= source.height) continue;
            ColorRef value = source.pixels[static_cast<std::size_t>(fy * source.width + fx)];
            if (source.mono && !target.mono) {
                value = value ? to->background : to->text;
            } else if (!source.mono && target.mono) {
                value = value == from->background ? 1 : 0;
            }
            ColorRef& pixel = target.pixels[static_cast<std::size_t>(ty * target.width + tx)];
            switch (op) {
                case RasterOp::SrcCopy:
                    pixel = value;
                    break;
                case RasterOp::SrcAnd:
                    pixel &= value;
                    break;
                case RasterOp::SrcPaint:
                    pixel |= value;
                    break;
            }
        }
    }
    return true;
}

void HeadlessGraphics::AddBitmapResource(int resourceId, int width, int height,
                                         std::vector<ColorRef> pixels) {
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    m_resources[resourceId] = {width, height, false, std::move(pixels)};
}

ColorRef HeadlessGraphics::ClientPixel(int x, int y) const {
    const Bitmap& client = m_bitmaps.at(m_client);
    return client.pixels.at(static_cast<std::size_t>(y * client.width + x));
}

int HeadlessGraphics::LiveObjects() const {
    // The client area is the window's, not a created object.
    return static_cast<int>(m_contexts.size() + m_bitmaps.size()) - 1;
}

}  // namespace skylift
