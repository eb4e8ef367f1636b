/*
 * Keeps timed texts on a local timer and adds each currently visible one to a text batch with a
 * fading opacity. Add turns a request's delay into an absolute start time on that timer. Draw
 * first drops the expired messages and then works out each remaining one's opacity from its
 * elapsed time.
 */
#include "D3DApplication/OnScreenMessages.h"

#include "Graphics/CachedText.h"

COnScreenMessages& COnScreenMessages::GetInstance()
{
    static COnScreenMessages s_Instance(GetGlobalTimer());
    return s_Instance;
}

COnScreenMessages::COnScreenMessages(CTimer* pClock)
    : fadeIn(0.25f), fadeOut(0.25f), shadowOffsetX(0.8f), shadowOffsetY(0.9f), timer(1.0f, 0.0f, pClock)
{
}

void COnScreenMessages::Add(const Request& request)
{
    OnScreenMessage message;
    message.text = request.text;
    message.start = GetTime() + request.delay;
    message.duration = request.duration;
    message.x = request.x;
    message.y = request.y;
    for (int i = 0; i < 4; ++i)
        message.colour[i] = request.colour[i];
    message.scale = request.scale;
    message.alpha = 0;
    messages.push_back(message);
}

size_t COnScreenMessages::Draw(CachedText& text)
{
    const float now = GetTime();
    // The message that moves into an erased place waits for the next call.
    for (size_t i = 0; i < messages.size(); ++i)
    {
        // A message has expired once more than its duration has passed since its start; a message
        // whose delay has not run out yet is kept.
        if (messages[i].duration < now - messages[i].start)
            messages.erase(messages.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (OnScreenMessage& message : messages)
    {
        const float elapsed = now - message.start;
        if (!(elapsed > 0.0f && elapsed < message.duration))
            continue;
        float alpha = message.colour[3];
        // With colour alpha 1, fades of 0.25 s and a duration of 3 s, the opacity is 0.4 at 0.1 s,
        // 1 in between, and at 2.9 s it is 0.1 / 0.25 = 0.4.
        if (elapsed < fadeIn)
            alpha = elapsed / fadeIn * alpha;
        if (elapsed > message.duration - fadeOut)
            alpha = alpha * (message.duration - elapsed) / fadeOut;
        message.alpha = static_cast<int>(alpha * 255.0f);
        text.AddText(message.text, message.x, message.y, 0.0f, 0.0f, 0.0f, alpha, message.scale);
        text.AddText(message.text, message.x - shadowOffsetX, message.y - shadowOffsetY, message.colour[0],
                     message.colour[1], message.colour[2], alpha, message.scale);
    }
    return messages.size();
}
