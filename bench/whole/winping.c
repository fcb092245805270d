/* How long a window takes to answer: sends _NET_WM_PING to it through the X
 * server, as a window manager does, and times the answer. Qt and GTK answer it
 * from the window's event loop (Qt from the GUI thread), so a slow answer is a
 * window that cannot take input.
 *
 *   winping WINDOW_ID [interval_ms, default 250] [lost_ms, default 5000]
 *
 * Pings until killed, one at a time: the next goes `interval` after the last
 * was sent, or at once when its answer came later than that. Prints a line per
 * ping, times in seconds of CLOCK_MONOTONIC:
 *   T RTT_MS     the ping sent at T was answered after RTT_MS
 *   T lost       no answer within lost_ms
 * Exits 1 when the window goes away or the display cannot be opened. */

#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now_s(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int window_gone(Display* d, XErrorEvent* e) {
    (void)d;
    fprintf(stderr, "winping: X error %d: the window is gone\n", e->error_code);
    exit(1);
}

/* Waits for the answer to ping `serial`; returns its arrival time, or -1. */
static double wait_answer(Display* d, Atom protocols, Atom ping, long serial, double deadline) {
    for (;;) {
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == ClientMessage && e.xclient.message_type == protocols &&
                (Atom)e.xclient.data.l[0] == ping && e.xclient.data.l[1] == serial)
                return now_s();
        }
        double left = deadline - now_s();
        if (left <= 0)
            return -1;
        struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, (int)(left * 1000) + 1);
    }
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: winping WINDOW_ID [interval_ms] [lost_ms]\n");
        return 2;
    }
    Window target = (Window)strtoul(argv[1], NULL, 0);
    double interval = (argc > 2 ? atof(argv[2]) : 250) / 1000;
    double lost = (argc > 3 ? atof(argv[3]) : 5000) / 1000;
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "winping: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(window_gone);
    setvbuf(stdout, NULL, _IOLBF, 0);
    Window root = DefaultRootWindow(d);
    /* The answer is sent to the root window: by Qt's xcb plugin to those who
     * select StructureNotify there, by GTK to those who select
     * SubstructureNotify. */
    XSelectInput(d, root, StructureNotifyMask | SubstructureNotifyMask);
    Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    Atom ping = XInternAtom(d, "_NET_WM_PING", False);
    for (long serial = 1;; ++serial) {
        XEvent e = {0};
        e.xclient.type = ClientMessage;
        e.xclient.window = target;
        e.xclient.message_type = protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)ping;
        e.xclient.data.l[1] = serial; /* the timestamp field, echoed back */
        e.xclient.data.l[2] = (long)target;
        double sent = now_s();
        /* An empty mask sends the event to the client that made the window. */
        XSendEvent(d, target, False, NoEventMask, &e);
        XFlush(d);
        double answered = wait_answer(d, protocols, ping, serial, sent + lost);
        if (answered < 0)
            printf("%.6f lost\n", sent);
        else
            printf("%.6f %.3f\n", sent, (answered - sent) * 1000);
        double next = sent + interval;
        double wait = next - now_s();
        if (wait > 0) {
            struct timespec t = {(time_t)wait, (long)((wait - (double)(time_t)wait) * 1e9)};
            nanosleep(&t, NULL);
        }
    }
}
