// What the tests that run vexlopisrc under GStreamer's harness share: the plugin under
// test loaded, an element stopped while its streaming thread may be held in the
// harness's blocking push, and whether the simulated camera kept its rate.
#pragma once

#include <gst/check/gstharness.h>
#include <gst/gst.h>

#include "simcam_control.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

// GStreamer started and the plugin at `path` loaded: the reason where it was not.
inline std::string LoadPlugin(const char* path)
{
    gst_init(nullptr, nullptr);
    GError* error = nullptr;
    GstPlugin* plugin = gst_plugin_load_file(path, &error);
    if (!plugin) {
        const std::string why = error ? error->message : path;
        g_clear_error(&error);
        return why;
    }
    gst_object_unref(plugin);
    return {};
}

// The element set to NULL while the harness's buffers are taken, so that a streaming
// thread held in a blocking push (a consumer that stopped pulling, a check that failed)
// is let go.
inline void StopDraining(GstHarness* harness, GstElement* element)
{
    std::atomic<bool> stopped{false};
    std::thread drain([&] {
        while (!stopped)
            if (GstBuffer* b = gst_harness_try_pull(harness))
                gst_buffer_unref(b);
            else
                std::this_thread::yield();
    });
    gst_element_set_state(element, GST_STATE_NULL);
    stopped = true;
    drain.join();
}

// A sanitizer build runs the reader several times slower and unevenly, among the other
// tests of its suite: the simulated camera then sends in bursts after hold-ups, which no
// reckoning from a rate places or counts closely (on two loaded cores the count came up
// to 30 % off). There the account's precision (each gap placed, the count near the
// camera's) is not asserted: the other builds check it, the sanitizer build checks the
// same runs for memory and undefined behaviour, and what holds whatever the timing (a
// loss said whenever one was dropped, the buffers' line numbers).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// The longest time in milliseconds between two of the first `lines` lines the simulated
// camera sent (simcam_record_arrivals on). On a machine too busy for the camera's rate (a
// sanitizer build among other suites) the simulated camera itself stalls, then sends what
// it owes in one burst, which no reckoning from a rate follows.
inline double LongestGapMs(uint64_t lines)
{
    int64_t longest = 0, before = -1;
    for (uint64_t k = 0; k < lines; ++k) {
        const int64_t at = simcam_line_arrival_ns(k);
        if (at < 0)
            continue;
        if (before >= 0)
            longest = std::max(longest, at - before);
        before = at;
    }
    return double(longest) / 1e6;
}
