// The program as built holds no test double: nothing the doubles' library defines is in the
// program's symbol table, nor anything of a class its headers declare (their inline
// routines and tables land in whatever uses them).
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The demangled names of the symbols file defines whose kind (nm's letter) is among kinds.
QSet<QString> DefinedSymbols(const QString& file, const QString& kinds, std::string& why)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("--defined-only"), QStringLiteral("-C"), file});
    if (!nm.waitForFinished(60000) || nm.exitCode() != 0) {
        why = "nm failed on " + file.toStdString() + ": " + nm.readAllStandardError().toStdString();
        return {};
    }
    static const QRegularExpression symbol(QStringLiteral("^[0-9a-fA-F]+ ([A-Za-z]) (.+)$"));
    QSet<QString> names;
    for (const QString& line : QString::fromLocal8Bit(nm.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = symbol.match(line);
        if (match.hasMatch() && kinds.contains(match.captured(1)))
            names.insert(match.captured(2));
    }
    return names;
}

// The classes the doubles' headers declare, as patterns matching the whole name.
std::vector<QRegularExpression> DoubleClasses()
{
    std::vector<QRegularExpression> classes;
    static const QRegularExpression declaration(QStringLiteral("^(?:class|struct) (\\w+)[^;]*$"),
        QRegularExpression::MultilineOption);
    QDirIterator headers(QStringLiteral(VESTREL_BINARY_DIR "/include/vestrel_platform_doubles"), {QStringLiteral("*.h")},
        QDir::Files, QDirIterator::Subdirectories);
    while (headers.hasNext()) {
        QFile header(headers.next());
        if (!header.open(QIODevice::ReadOnly))
            continue;
        auto found = declaration.globalMatch(QString::fromUtf8(header.readAll()));
        while (found.hasNext())
            classes.emplace_back(QStringLiteral("\\b%1\\b").arg(found.next().captured(1)));
    }
    return classes;
}

TEST(ProgramHoldsNoDoubles, NoRoutineOrTableOfADoubleIsInTheProgram)
{
    std::string why;
    // What the doubles themselves define: their routines, tables and data.
    const QSet<QString> doubles = DefinedSymbols(QStringLiteral(VESTREL_DOUBLES_LIBRARY), QStringLiteral("TDRB"), why);
    ASSERT_TRUE(why.empty()) << why;
    ASSERT_GT(doubles.size(), 20) << "the doubles' library defines almost nothing";
    const QSet<QString> program = DefinedSymbols(QStringLiteral(VESTREL_PROGRAM), QStringLiteral("TtDdRrBbVvWw"), why);
    ASSERT_TRUE(why.empty()) << why;
    ASSERT_FALSE(program.isEmpty());
    const std::vector<QRegularExpression> classes = DoubleClasses();
    ASSERT_GT(classes.size(), 10u) << "the doubles' headers declare almost no class";
    QStringList found;
    for (const QString& name : program)
        if (doubles.contains(name)
            || std::any_of(classes.begin(), classes.end(), [&](const QRegularExpression& c) { return c.match(name).hasMatch(); }))
            found << name;
    found.sort();
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

} // namespace
