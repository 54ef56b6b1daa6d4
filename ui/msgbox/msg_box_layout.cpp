// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quillant <metronom@quillant.hu>

#include "ui/msgbox/msg_box_layout.h"

namespace orv {
namespace {

// How far the first row moves right to stand centred under the text, by the
// number of buttons; X stays when the row is as wide as the text or wider.
int CentredRowStart(int x, int right, int n, int w, int s) {
    int across = 0;   // buttons in the first row
    int spacings = 0; // spacings the centring takes off besides the buttons
    if (n == 1) {
        across = 1;
        spacings = 0;
    } else if (n == 2 || n == 4) {
        across = 2;
        spacings = 1;
    } else if (n <= 9) {
        across = 3;
        spacings = 3;
    } else if (n <= 255) {
        across = 4;
        spacings = 4;
    } else {
        return x;
    }
    // The room test counts one spacing a button, the centring the spacings above.
    if (across * w + across * s < right)
        return (x + right - across * w - spacings * s) / 2;
    return x;
}

// The icon's place and where the text starts beside it: the text's left x,
// the running top y and the height h of the icon area. Without an icon the
// text starts at 18, 18 beside an area 32 high.
struct IconArea {
    QRect icon;
    int x = 18;
    int y = 18;
    int h = 32;
};

IconArea PlaceIcon(std::optional<QSize> icon) {
    IconArea area;
    if (!icon)
        return area;
    const int wi = icon->width();
    const int hi = icon->height();
    QPoint at(wi / 2 + 2, hi / 2 + 2);
    area.y = at.y();
    area.x = at.x() + wi + wi / 2;
    area.h = hi;
    // Small icons stand further in.
    if (wi <= 16) {
        area.x += 16;
        at.rx() += 8;
    }
    if (hi <= 16) {
        at.ry() += 8;
        area.y += 8;
    }
    area.icon = QRect(at, *icon);
    return area;
}

} // namespace

MsgBoxLayout LayoutMsgBox(std::optional<QSize> icon, QSize text, int buttonCount, QSize button) {
    MsgBoxLayout layout;
    const IconArea area = PlaceIcon(icon);
    layout.icon = area.icon;
    int x = area.x;
    int y = area.y;
    const int h = area.h;

    const int lw = text.width();
    const int lh = text.height();
    layout.text = QPoint(x, lh < h ? y + h / 2 - lh / 2 : y);
    y = layout.text.y() + lh;
    const int right = x + lw;

    const int n = buttonCount;
    const int s = MsgBoxSpacing;
    const int w = button.width();
    const int hb = button.height();
    const int colReset = n > 9 ? -1 : 0;
    int col = colReset;
    int maxRight = 0;
    int rowStart = x;
    for (int i = 1; i <= n; ++i) {
        if (i == 1) {
            y += s;
            x = CentredRowStart(x, right, n, w, s);
            rowStart = x;
        }
        layout.buttons.emplace_back(x, y);
        if (n == 4 && i == 2)
            col = 3;
        else
            ++col;
        if (col <= 2) {
            x += w + s;
            if (i == n)
                y += hb + s;
        } else {
            y += hb + s;
            col = colReset;
            x = rowStart;
        }
        if (maxRight < x)
            maxRight = x;
    }
    // After the last button.
    if (n > 0) {
        if (n > 2 && n != 4)
            maxRight += w + 2 * s;
        if (right + s > maxRight)
            maxRight = right + 2 * s;
    }
    layout.client = QSize(maxRight, y);
    return layout;
}

} // namespace orv
