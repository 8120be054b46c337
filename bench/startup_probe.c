/* Times a program's start under X: startup_probe TIMEOUT_MS [--tick] -- PROGRAM [ARGS...]
 * prints "map <ms> paint <ms> tick <ms>" from exec to the first top-level window being mapped, to
 * its first drawing, and (with --tick) to the first drawing after at least 250 ms without any: the
 * first tick of a clock that draws nothing in between. -1 for what did not happen in time. The
 * program, its output discarded, is killed afterwards. Watches every window created on the root, so it needs an X server
 * of its own. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* Windows that cannot be watched (input-only ones) are skipped. */
static int ignore_error(Display *dpy, XErrorEvent *error) {
    (void)dpy;
    (void)error;
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 4) return 2;
    const double timeout = atof(argv[1]);
    int tick = 0, first = 2;
    for (; first < argc && strcmp(argv[first], "--"); ++first)
        if (!strcmp(argv[first], "--tick")) tick = 1;
    if (++first >= argc) return 2;

    Display *dpy = XOpenDisplay(NULL);
    if (!dpy) return 3;
    XSetErrorHandler(ignore_error);
    int damage_event, damage_error;
    if (!XDamageQueryExtension(dpy, &damage_event, &damage_error)) return 3;
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, False);

    const double start = now_ms();
    pid_t child = fork();
    if (child == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        execvp(argv[first], argv + first);
        _exit(127);
    }

    double map = -1, paint = -1, ticked = -1, last_damage = -1;
    Window mapped = 0;
    struct pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
    while (now_ms() - start < timeout && (map < 0 || paint < 0 || (tick && ticked < 0))) {
        if (!XPending(dpy)) {
            poll(&fd, 1, 20);
            continue;
        }
        XEvent event;
        XNextEvent(dpy, &event);
        const double at = now_ms() - start;
        if (event.type == CreateNotify && event.xcreatewindow.parent == DefaultRootWindow(dpy)) {
            XDamageCreate(dpy, event.xcreatewindow.window, XDamageReportRawRectangles);
        } else if (event.type == MapNotify && !event.xmap.override_redirect && map < 0) {
            map = at;
            mapped = event.xmap.window;
        } else if (event.type == damage_event + XDamageNotify) {
            const XDamageNotifyEvent *damage = (const XDamageNotifyEvent *)&event;
            if (!mapped || damage->drawable != mapped) continue;
            if (getenv("STARTUP_PROBE_TRACE")) fprintf(stderr, "damage %.1f\n", at);
            if (paint < 0) paint = at;
            else if (tick && ticked < 0 && at - last_damage >= 250) ticked = at;
            last_damage = at;
        }
    }
    printf("map %.1f paint %.1f tick %.1f\n", map, paint, ticked);
    fflush(stdout);
    kill(child, SIGTERM);
    for (int i = 0; i < 100 && waitpid(child, NULL, WNOHANG) == 0; ++i) usleep(20000);
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
    XCloseDisplay(dpy);
    return map < 0;
}
