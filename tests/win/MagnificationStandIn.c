/* A stand-in for the system's magnification library, which wine lacks. It accepts every call and
   appends one line per call to the file named by TINTARA_MAGNIFICATION_RECORD, so that a check
   can read back exactly which colour matrices the program applied and in what order. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

typedef struct {
    float transform[5][5];
} ColorEffect;

static ColorEffect current_effect = {
    {{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}}};

static FILE* open_record(void) {
    const char* path = getenv("TINTARA_MAGNIFICATION_RECORD");
    /* Binary, so that the lines end as on the host that reads them. */
    return path && *path ? fopen(path, "ab") : NULL;
}

static void record_line(const char* text) {
    FILE* record = open_record();
    if (record) {
        fprintf(record, "%s\n", text);
        fclose(record);
    }
}

__declspec(dllexport) BOOL WINAPI MagInitialize(void) {
    record_line("initialize");
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI MagUninitialize(void) {
    record_line("uninitialize");
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI MagSetFullscreenColorEffect(const ColorEffect* effect) {
    if (!effect) {
        return FALSE;
    }
    current_effect = *effect;
    FILE* record = open_record();
    if (record) {
        fputs("effect", record);
        for (int row = 0; row < 5; ++row) {
            for (int column = 0; column < 5; ++column) {
                fprintf(record, " %.9g", (double)effect->transform[row][column]);
            }
        }
        fputc('\n', record);
        fclose(record);
    }
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI MagGetFullscreenColorEffect(ColorEffect* effect) {
    if (!effect) {
        return FALSE;
    }
    *effect = current_effect;
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI
    MagSetFullscreenTransform(float level, int x_offset, int y_offset) {
    FILE* record = open_record();
    if (record) {
        fprintf(record, "transform %.9g %d %d\n", (double)level, x_offset, y_offset);
        fclose(record);
    }
    return TRUE;
}
