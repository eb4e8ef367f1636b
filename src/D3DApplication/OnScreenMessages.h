// Timed texts over the running scene: each fades in, stays and fades out,
// drawn with a black shadow into the frame's text batch. One list per
// process (GetInstance); the help overlay (F1) is made of them.
// Window thread only.
#pragma once

#include <string>
#include <vector>

#include "Utils/Timer.h"

class CachedText;

struct OnScreenMessage
{
    std::string text;
    float start;        // timer seconds
    float duration;     // seconds from start
    float x, y;         // pixels: the shadow's position
    float colour[4];    // R, G, B, A
    float scale;
    int alpha;          // 0..255, the last drawn opacity
};

class COnScreenMessages
{
public:
    // What Add takes: the message starts `delay` seconds from now.
    struct Request
    {
        std::string text;
        float x, y;
        float colour[4];
        float scale;
        float delay;
        float duration;
    };

    // The process-wide list, on the global timer.
    static COnScreenMessages& GetInstance();

    // A list of its own on the given clock (tests).
    explicit COnScreenMessages(CTimer* pClock);

    void Add(const Request& request);
    // Removes the messages that ran out, adds the visible ones (shadow, then
    // text) to the batch and returns how many are left.
    size_t Draw(CachedText& text);

    float GetTime() { return static_cast<float>(timer.GetTime()); }

    float fadeIn;
    float fadeOut;
    float shadowOffsetX;    // the text is drawn this far left of its shadow
    float shadowOffsetY;    // and this far above it
    CLocalTimer timer;
    std::vector<OnScreenMessage> messages;
};
