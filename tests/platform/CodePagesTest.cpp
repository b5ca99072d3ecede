#include "platform/CodePages.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

namespace {

// Our tables must agree with the system's converters on every defined byte above ASCII
// (ICU's IBM866 swaps a few control codes below it, which no name carries).
void ExpectTableMatchesQt(const char* codePage, char16_t (*convert)(unsigned char))
{
    QStringDecoder decoder(codePage);
    ASSERT_TRUE(decoder.isValid()) << codePage;
    for (int byte = 0x80; byte < 256; ++byte) {
        const char ch = static_cast<char>(byte);
        const QString expected = decoder.decode(QByteArrayView(&ch, 1));
        ASSERT_EQ(expected.size(), 1);
        if (expected[0] == QChar::ReplacementCharacter)
            continue; // undefined in this code page
        EXPECT_EQ(convert(static_cast<unsigned char>(byte)), expected[0].unicode()) << codePage << " byte " << byte;
    }
}

TEST(CodePages, TablesAgreeWithTheSystemConverters)
{
    ExpectTableMatchesQt("IBM866", OemCharToUnicode);
    ExpectTableMatchesQt("windows-1251", AnsiCharToUnicode);
}

TEST(CodePages, AnsiRoundTripsCyrillicAndMarksWhatItCannotWrite)
{
    const QString text = "Привет, Ёжик! №5 — €";
    EXPECT_EQ(AnsiToUnicode(UnicodeToAnsi(text).constData(), text.size()), text);
    EXPECT_EQ(UnicodeToAnsi("日本 ä"), QByteArray("?? ?"));
    EXPECT_EQ(UnicodeToAnsi("abc"), QByteArray("abc"));
}

TEST(CodePages, OemNamesBecomeUnicode)
{
    const char oem[] = "\x8F\xE0\xA8\xA2\xA5\xE2"; // "Привет" in CP866
    EXPECT_EQ(OemToUnicode(oem, 6), "Привет");
}

} // namespace
