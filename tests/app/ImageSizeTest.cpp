// The sizes image headers claim, read without decoding: whole, cut and
// foreign headers.
#include <cstdint>
#include <string>

#include "GrassTestSupport.h"
#include "Graphics/ImageSize.h"
#include "TestSupport/GTest.h"

namespace
{
// Each int becomes one byte; values from 128 to 255 give the same bits through the char
// conversion.
std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int value : values)
        bytes.push_back(static_cast<char>(value));
    return bytes;
}

TEST(ImageSizeTest, HeadersOfTheCommonKindsTellTheirSize)
{
    // SOI, an APP0 segment of 4 bytes, fill bytes, then a progressive frame header.
    const std::string jpeg = Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x4A, 0x46, 0xFF, 0xFF, 0xC2, 0x00, 0x11,
                                    0x08, 0x01, 0x2C, 0x02, 0x58, 0x03});
    // A 3 x 5 grey bitmap whose pixel values do not matter here.
    std::string topDown = GrassTest::GreyBitmap(3, 5, [](int, int) { return 9; });
    topDown[22] = static_cast<char>(0xFB);  // height -5
    // Together with byte 22, the height field holds -5 in little-endian order. The case expects a
    // top-down bitmap to report height 5.
    topDown[23] = topDown[24] = topDown[25] = static_cast<char>(0xFF);
    struct
    {
        const char* what;
        std::string bytes;
        EImageSize kind;
        uint32_t width, height;
    } const cases[] = {
        {"JPEG", jpeg, EImageSize::Known, 600, 300},
        {"JPEG cut in its frame header", jpeg.substr(0, 16), EImageSize::Malformed, 0, 0},
        {"JPEG without a frame header", Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0, 0, 0xFF, 0xD9}),
         EImageSize::Malformed, 0, 0},
        {"JPEG scan before its frame", Bytes({0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 0, 0, 0, 0, 0, 0}),
         EImageSize::Malformed, 0, 0},
        {"JPEG segment of length 1", Bytes({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01, 0xFF, 0xC0}), EImageSize::Malformed, 0,
         0},
        {"JPEG garbage after SOI", Bytes({0xFF, 0xD8, 0x12, 0x34, 0x56, 0x78}), EImageSize::Malformed, 0, 0},
        {"bitmap", GrassTest::GreyBitmap(3, 5, [](int, int) { return 9; }), EImageSize::Known, 3, 5},
        {"top-down bitmap", topDown, EImageSize::Known, 3, 5},
        {"bitmap cut", GrassTest::GreyBitmap(3, 5, [](int, int) { return 9; }).substr(0, 20), EImageSize::Malformed,
         0, 0},
        {"PNG", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x01\x02\0\0\x03\x04", 24), EImageSize::Known, 258,
         772},
        {"PNG without IHDR", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIEND\0\0\x01\x02\0\0\x03\x04", 24),
         EImageSize::Malformed, 0, 0},
        {"DDS", std::string("DDS \x7c\0\0\0\x07\x10\0\0\x40\0\0\0\x80\0\0\0", 20), EImageSize::Known, 128, 64},
        {"text", "grass grows here", EImageSize::Unknown, 0, 0},
        {"nothing", "", EImageSize::Unknown, 0, 0},
    };
    // Each case checks the returned kind and both sizes, so a header that is cut, foreign or out
    // of order must report Malformed or Unknown and set width and height to 0.
    for (const auto& test : cases)
    {
        // 99 shows that the sizes are always written, with 0 for Malformed and Unknown.
        uint32_t width = 99, height = 99;
        EXPECT_EQ(test.kind, ReadImageSize(test.bytes.data(), test.bytes.size(), &width, &height)) << test.what;
        EXPECT_EQ(test.width, width) << test.what;
        EXPECT_EQ(test.height, height) << test.what;
    }
}
}  // namespace
