#pragma once

// The offsets of a full-screen zoom that follows the mouse cursor, for the two zoom interfaces a
// screen backend may offer. Screen sizes and positions are in pixels; factors below 1 are the
// caller's to refuse.
class ZoomGeometry {
public:
    struct Offsets {
        int x = 0;
        int y = 0;
    };

    // For an interface taking the top-left corner of the shown area: the area is the screen
    // divided by `factor`, centred on the cursor and kept inside the screen.
    static Offsets transform_offsets(float factor, int cursor_x, int cursor_y, int screen_width,
                                     int screen_height);

    // For an interface taking the offset of the magnified desktop: the cursor moves to the screen
    // centre, then the desktop is kept covering the whole screen.
    struct DesktopOffsets {
        int centre_x = 0;
        int centre_y = 0;
        Offsets unclamped;
        Offsets clamped;
    };
    static DesktopOffsets desktop_offsets(float factor, int cursor_x, int cursor_y,
                                          int screen_width, int screen_height);

private:
    static int transform_offset(float factor, int cursor, int screen);
    static int desktop_offset(float factor, int cursor, int centre);
    static int clamp_desktop_offset(float factor, int offset, int screen);
};
