/* Presses the default button of a setup program's window, as Return would, for the checks under
 * wine: PressDefaultButton <title prefix>. Of the visible top-level windows whose title starts
 * with the prefix, the one that takes input (a question is enabled while the page beneath it is
 * not) gets a click on its default button, through the window's own messages, so that neither
 * the keyboard focus nor which window wine made active matters. Exits 0 when it pressed a
 * button, 1 when no such window or no enabled default button was found (a page that is busy). */
#include <windows.h>
#include <wchar.h>

struct search {
    const wchar_t *prefix;
    HWND found;
};

static BOOL CALLBACK visit(HWND window, LPARAM context) {
    struct search *search = (struct search *)context;
    wchar_t title[256];
    if (!IsWindowVisible(window) || !IsWindowEnabled(window))
        return TRUE;
    if (GetWindowTextW(window, title, 256) == 0)
        return TRUE;
    if (wcsncmp(title, search->prefix, wcslen(search->prefix)) != 0)
        return TRUE;
    search->found = window;
    return FALSE;
}

static BOOL CALLBACK find_default_push_button(HWND child, LPARAM context) {
    wchar_t class_name[16];
    if (GetClassNameW(child, class_name, 16) == 0 || _wcsicmp(class_name, L"Button") != 0)
        return TRUE;
    if ((GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) != BS_DEFPUSHBUTTON)
        return TRUE;
    *(HWND *)context = child;
    return FALSE;
}

/* The dialog's default id names the button of a setup page; a message box marks its default
 * button (No, say) only by the button's style. */
static HWND default_button(HWND window) {
    const LRESULT answer = SendMessageW(window, DM_GETDEFID, 0, 0);
    HWND button = HIWORD(answer) == DC_HASDEFID ? GetDlgItem(window, LOWORD(answer)) : NULL;
    if (button == NULL)
        EnumChildWindows(window, find_default_push_button, (LPARAM)&button);
    return button;
}

static int press_default_button(HWND window) {
    HWND button = default_button(window);
    if (button == NULL || !IsWindowVisible(button) || !IsWindowEnabled(button))
        return 1;
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                 (LPARAM)button);
    return 0;
}

int wmain(int argc, wchar_t **argv) {
    struct search search = {argc > 1 ? argv[1] : L"", NULL};
    if (argc != 2)
        return 2;
    EnumWindows(visit, (LPARAM)&search);
    return search.found ? press_default_button(search.found) : 1;
}
