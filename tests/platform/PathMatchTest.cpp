#include "platform/PathMatch.h"

#include <gtest/gtest.h>

namespace {

struct MaskCase {
    const char16_t* Name;
    const char16_t* Masks;
    bool Expected;
};

class PathMatchSpecCases : public ::testing::TestWithParam<MaskCase> {};

TEST_P(PathMatchSpecCases, Matches)
{
    const MaskCase& c = GetParam();
    EXPECT_EQ(PathMatchSpec(QString::fromUtf16(c.Name), QString::fromUtf16(c.Masks)), c.Expected)
        << "name \"" << QString::fromUtf16(c.Name).toStdString() << "\" fields \""
        << QString::fromUtf16(c.Masks).toStdString() << "\"";
}

const MaskCase kMaskCases[] = {
    // "*.*" is every name, with or without a dot, and the empty one.
    {u"README", u"*.*", true},
    {u"report.doc", u"*.*", true},
    {u"", u"*.*", true},
    {u"a.b.c", u"*.c", true},
    {u"abc", u"*", true},
    {u"", u"*", true},
    {u"", u"?", false},
    {u"abc", u"a?c", true},
    {u"ac", u"a?c", false},
    {u"abbbc", u"a*c", true},
    {u"abbbd", u"a*c", false},
    {u"aXbYc", u"a*b*c", true},
    {u"mississippi", u"*sip*", true},
    {u"mississippi", u"m*iss*ppi", true},
    {u"abc", u"abcd", false},
    {u"abcd", u"abc", false},
    {u"abc", u"abc**", true},
    // Several masks; blanks around each one are ignored.
    {u"notes.txt", u"*.doc;*.txt", true},
    {u"notes.txt", u"*.doc; *.txt", true},
    {u"notes.txt", u"*.doc;   *.txt  ", true},
    {u"notes.xls", u"*.doc; *.txt", false},
    {u"notes.txt", u";;*.txt;", true},
    // No mask at all matches nothing.
    {u"notes.txt", u"", false},
    {u"", u"", false},
    {u"notes.txt", u" ; ;", false},
    // Letter case is ignored, Cyrillic included.
    {u"Report.DOC", u"report.doc", true},
    {u"ОТЧЁТ.txt", u"отчёт.*", true},
    {u"Документы\\План.xls", u"документы\\*", true},
    {u"Ж", u"?", true},
    {u"ЖЖ", u"?", false},
    {u"Жук", u"?ук", true},
    // A character outside the basic plane is one character for "?".
    {u"\U0001F600.txt", u"?.txt", true},
    {u"\U0001F600.txt", u"??.txt", false},
    // "*" crosses backslashes: a folder mask takes everything below it.
    {u"dir\\sub\\file.txt", u"dir\\*", true},
    {u"dir\\file.txt", u"dir\\*", true},
    {u"dirx\\file.txt", u"dir\\*", false},
    {u"other\\dir\\file.txt", u"dir\\*", false},
    {u"other\\dir\\file.txt", u"*\\dir\\*", true},
    {u"\\\\srv\\share\\a.txt", u"\\\\srv\\share\\*", true},
};

INSTANTIATE_TEST_SUITE_P(Masks, PathMatchSpecCases, ::testing::ValuesIn(kMaskCases));

TEST(PathMatchSpec, LongNameAgainstManyStarsStaysQuick)
{
    // Backing up to the last star keeps this linear-ish; a naive recursion would not end.
    const QString name(5000, u'a');
    EXPECT_FALSE(PathMatchSpec(name, u"*a*a*a*a*a*a*a*a*a*a*b"));
    EXPECT_TRUE(PathMatchSpec(name + QStringLiteral("b"), u"*a*a*a*a*a*a*a*a*a*a*b"));
}

TEST(PathMatchSpec, LoneSurrogatesDoNotFault)
{
    const QString broken = QString(QChar(0xD800)) + QStringLiteral("x") + QChar(0xDC00);
    EXPECT_TRUE(PathMatchSpec(broken, u"?x?"));
    EXPECT_TRUE(PathMatchSpec(broken, u"*"));
    EXPECT_FALSE(PathMatchSpec(u"x", QString(QChar(0xD800))));
}

TEST(PathIsUNC, Forms)
{
    EXPECT_TRUE(PathIsUNC(u"\\\\srv\\share"));
    EXPECT_TRUE(PathIsUNC(u"\\\\"));
    EXPECT_TRUE(PathIsUNC(u"\\\\?\\UNC\\srv\\share"));
    EXPECT_FALSE(PathIsUNC(u"\\\\?\\C:\\dir"));
    EXPECT_FALSE(PathIsUNC(u"\\dir\\file"));
    EXPECT_FALSE(PathIsUNC(u"C:\\dir"));
    EXPECT_FALSE(PathIsUNC(u""));
    EXPECT_FALSE(PathIsUNC(u"\\"));
}

TEST(PathSkipRoot, Forms)
{
    EXPECT_EQ(PathSkipRoot(u"C:\\Data\\Reports"), u"Data\\Reports");
    EXPECT_EQ(PathSkipRoot(u"C:\\"), u"");
    EXPECT_EQ(PathSkipRoot(u"\\\\srv\\share\\dir"), u"dir");
    EXPECT_EQ(PathSkipRoot(u"\\\\srv\\share\\dir\\sub"), u"dir\\sub");
    EXPECT_EQ(PathSkipRoot(u"\\\\srv\\share"), u"");
    EXPECT_EQ(PathSkipRoot(u"\\\\?\\UNC\\srv\\share\\dir"), u"dir");
    EXPECT_EQ(PathSkipRoot(u"\\dir\\file"), u"dir\\file");
    EXPECT_EQ(PathSkipRoot(u"/mnt/share/dir"), u"mnt/share/dir");
    // No root: nothing, as the platform gives none.
    EXPECT_EQ(PathSkipRoot(u"dir\\file"), u"");
    EXPECT_EQ(PathSkipRoot(u""), u"");
    EXPECT_EQ(PathSkipRoot(u"C:"), u"");
}

} // namespace
