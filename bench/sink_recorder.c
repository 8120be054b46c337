/* Records a PulseAudio source and says when its first sample was taken:
 * sink_recorder SOURCE OUT.raw  writes mono s16le at 48 kHz until SIGTERM, then prints
 * "origin_ns <n>": the wall-clock time of sample 0. Each read of 5 ms returns no sooner than its
 * last sample was taken, so the earliest (return time - samples so far) over the whole recording
 * bounds that time from above, within the source's block size. */
#include <pulse/simple.h>
#include <signal.h>
#include <stdio.h>
#include <time.h>

static volatile sig_atomic_t stop;
static void on_term(int signo) { (void)signo; stop = 1; }

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    enum { kRate = 48000, kFrames = 240 };
    const pa_sample_spec spec = {PA_SAMPLE_S16LE, kRate, 1};
    const pa_buffer_attr attr = {(uint32_t)-1, (uint32_t)-1, (uint32_t)-1, (uint32_t)-1, kFrames * 2};
    int error = 0;
    pa_simple *stream = pa_simple_new(NULL, "bench recorder", PA_STREAM_RECORD, argv[1], "record", &spec,
                                      NULL, &attr, &error);
    if (!stream) return 3;
    FILE *out = fopen(argv[2], "wb");
    if (!out) return 1;
    signal(SIGTERM, on_term);
    signal(SIGINT, on_term);
    printf("ready\n");
    fflush(stdout);

    short block[kFrames];
    long long frames = 0, origin = -1;
    while (!stop) {
        if (pa_simple_read(stream, block, sizeof block, &error) < 0) break;
        struct timespec t;
        clock_gettime(CLOCK_REALTIME, &t);
        frames += kFrames;
        const long long estimate = t.tv_sec * 1000000000LL + t.tv_nsec - frames * 1000000000LL / kRate;
        if (origin < 0 || estimate < origin) origin = estimate;
        fwrite(block, sizeof block, 1, out);
    }
    fclose(out);
    pa_simple_free(stream);
    printf("origin_ns %lld\nframes %lld\n", origin, frames);
    return 0;
}
