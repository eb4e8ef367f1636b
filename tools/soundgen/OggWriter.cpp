/*
 * Encodes interleaved float samples into a whole Ogg Vorbis stream held in memory, and decodes
 * such a stream from memory to measure its highest sample. EncodeOggVorbis first puts the three
 * header packets on pages of their own. It then feeds the audio in chunks of 1024 frames through
 * libvorbis analysis and bitrate management into one Ogg stream, appending each finished page to
 * the output. DecodedPeak hands the bytes to vorbisfile through a read callback over a
 * MemorySource cursor with no seek, so the stream is read once from its start.
 */
#include "OggWriter.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// An Ogg page is its header followed by its body; appending both in that order gives the page as
// it sits in a file.
void AppendPage(const ogg_page& page, std::vector<uint8_t>& out)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

} // namespace

bool EncodeOggVorbis(const std::vector<float>& samples, int channels, int rate, float quality, uint32_t serial,
                     std::vector<uint8_t>& out)
{
    // The output is rebuilt from empty, so the same vector can be passed again for a second
    // encode, as MusicGen does after scaling.
    out.clear();
    vorbis_info vi;
    vorbis_info_init(&vi);
    // A nonzero result means libvorbis rejects this channel, rate and quality combination; only vi
    // is set up at that point, so only it is cleared.
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        vorbis_info_clear(&vi);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "TITLE", "Tarnholm woodland");

    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, static_cast<int>(serial));

    ogg_packet header, comment, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    // Flushing, not pageout, ends the header pages before any audio, so the first audio packet
    // starts on a fresh page, as Vorbis streams require.
    while (ogg_stream_flush(&os, &page))
        AppendPage(page, out);

    // Frames count samples per channel; a trailing partial frame is dropped.
    const size_t frames = samples.size() / channels;
    const size_t chunk = 1024;
    bool ended = false;
    for (size_t at = 0; !ended;) {
        // Once at reaches frames, n becomes 0, and that pass tells the encoder the input has ended
        // so it emits its last packets with the end-of-stream flag.
        size_t n = std::min(chunk, frames - at);
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = samples[(at + i) * channels + c];
            at += n;
        }
        vorbis_analysis_wrote(&vd, static_cast<int>(n));  // 0 marks the end
        // Each analysed block may yield zero or more packets, and each packet zero or more full
        // pages, hence the three nested drains.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page)) {
                    AppendPage(page, out);
                    if (ogg_page_eos(&page))
                        ended = true;
                }
            }
        }
        // The pass that wrote 0 frames is always the last, even if no end-of-stream page has come
        // out yet; the flush below collects what is left.
        if (n == 0)
            ended = true;
    }
    // Pushes out the final partial page that pageout holds back.
    while (ogg_stream_flush(&os, &page))
        AppendPage(page, out);

    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return true;
}

namespace {

struct MemorySource {
    const std::vector<uint8_t>* bytes;
    size_t position;
};

size_t MemoryRead(void* ptr, size_t size, size_t count, void* source)
{
    auto* m = static_cast<MemorySource*>(source);
    // Reads are clamped to the bytes left; returning 0 at the end tells vorbisfile the data is
    // exhausted.
    size_t n = std::min(size * count, m->bytes->size() - m->position);
    std::memcpy(ptr, m->bytes->data() + m->position, n);
    m->position += n;
    // The result counts whole items of size bytes; a size of 0 gives 0 instead of dividing by
    // zero.
    return size ? n / size : 0;
}

} // namespace

double DecodedPeak(const std::vector<uint8_t>& file)
{
    MemorySource source{&file, 0};
    // With seek, close and tell all null, vorbisfile treats the source as unseekable and reads it
    // once front to back; source lives in this frame and must outlive vf.
    ov_callbacks callbacks = {MemoryRead, nullptr, nullptr, nullptr};
    OggVorbis_File vf;
    if (ov_open_callbacks(&source, &vf, nullptr, 0, callbacks) < 0)
        return -1;
    double peak = 0;
    int section = 0;
    while (true) {
        float** pcm = nullptr;
        // Returns frames per channel, or a negative value on a hole or bad data, so any damage
        // past the headers makes the result -1.
        long n = ov_read_float(&vf, &pcm, 4096, &section);
        if (n < 0) {
            peak = -1;
            break;
        }
        if (n == 0)
            break;
        for (int c = 0; c < ov_info(&vf, -1)->channels; ++c)
            for (long i = 0; i < n; ++i)
                peak = std::max(peak, static_cast<double>(std::fabs(pcm[c][i])));
    }
    ov_clear(&vf);
    return peak;
}
