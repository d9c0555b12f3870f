#include "color/ZoomGeometry.h"

int ZoomGeometry::transform_offset(float factor, int cursor, int screen) {
    const float extent = static_cast<float>(screen);
    const int offset = cursor - static_cast<int>(extent / (2.0f * factor));
    if (offset < 0) {
        return 0;
    }
    const float largest = extent - extent / factor;
    if (static_cast<float>(offset) > largest) {
        return static_cast<int>(largest);
    }
    return offset;
}

ZoomGeometry::Offsets ZoomGeometry::transform_offsets(float factor, int cursor_x, int cursor_y,
                                                      int screen_width, int screen_height) {
    return {transform_offset(factor, cursor_x, screen_width),
            transform_offset(factor, cursor_y, screen_height)};
}

int ZoomGeometry::desktop_offset(float factor, int cursor, int centre) {
    return static_cast<int>(-static_cast<float>(cursor) * factor + static_cast<float>(centre));
}

int ZoomGeometry::clamp_desktop_offset(float factor, int offset, int screen) {
    if (offset > 0) {
        return 0;
    }
    const float extent = static_cast<float>(screen);
    const float smallest = extent - extent * factor;
    if (static_cast<float>(offset) < smallest) {
        return static_cast<int>(smallest);
    }
    return offset;
}

ZoomGeometry::DesktopOffsets ZoomGeometry::desktop_offsets(float factor, int cursor_x, int cursor_y,
                                                           int screen_width, int screen_height) {
    DesktopOffsets result;
    result.centre_x = static_cast<int>(static_cast<float>(screen_width) * 0.5f);
    result.centre_y = static_cast<int>(static_cast<float>(screen_height) * 0.5f);
    result.unclamped = {desktop_offset(factor, cursor_x, result.centre_x),
                        desktop_offset(factor, cursor_y, result.centre_y)};
    result.clamped = {clamp_desktop_offset(factor, result.unclamped.x, screen_width),
                      clamp_desktop_offset(factor, result.unclamped.y, screen_height)};
    return result;
}
