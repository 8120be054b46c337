/* A module for the test compositor: on SIGUSR1 it asks every shown window to close, as a desktop's
 * close command would. The headless backend has no input, so nothing else can ask. */
#include <libweston/libweston.h>
/* The desktop part became a header of libweston itself in weston 11. */
#if __has_include(<libweston/desktop.h>)
#include <libweston/desktop.h>
#else
#include <libweston-desktop/libweston-desktop.h>
#endif
#include <signal.h>

static int close_every_window(int signal_number, void *data) {
    struct weston_compositor *compositor = data;
    struct weston_view *view;
    (void)signal_number;
    wl_list_for_each(view, &compositor->view_list, link) {
        struct weston_desktop_surface *window = weston_surface_get_desktop_surface(view->surface);
        if (window) weston_desktop_surface_close(window);
    }
    return 1;
}

WL_EXPORT int wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[]) {
    (void)argc;
    (void)argv;
    struct wl_event_loop *loop = wl_display_get_event_loop(compositor->wl_display);
    return wl_event_loop_add_signal(loop, SIGUSR1, close_every_window, compositor) ? 0 : -1;
}
