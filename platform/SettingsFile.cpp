#include "platform/SettingsFile.h"

#include "platform/CodePages.h"
#include "platform/Errors.h"
#include "platform/HexDigits.h"

#include <QHash>
#include <QStringDecoder>

#include <algorithm>

namespace {

const QString kRootName = QStringLiteral("HKEY_LOCAL_MACHINE");

// An exception like every other, so that the crash log's record of it says what is wrong.
class ParseError : public Exception {
public:
    using Exception::Exception;
};

[[noreturn]] void Fail(int line, const QString& what)
{
    throw ParseError(QStringLiteral("line %1: %2").arg(line).arg(what).toStdString());
}

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// A text that can stand between quotes on one line of the file.
bool FitsQuoted(const QString& text)
{
    for (QChar c : text)
        if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7F)
            return false;
    return QStringView(text).isValidUtf16();
}

QByteArray Utf16WithTerminator(const QString& text)
{
    QByteArray bytes;
    bytes.reserve((text.size() + 1) * 2);
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    bytes.append('\0');
    bytes.append('\0');
    return bytes;
}

// One line of the file, decoded on its own so that a bad byte costs only its line.
struct TLine {
    QString Text;             // without the line end; bad bytes as U+FFFD
    bool Undecodable = false; // held bytes that are not text in the file's encoding
    bool Cut = false;         // the last line, with no line end after it
};

enum class TEncoding {
    Utf8,
    Utf16,  // little-endian, after its byte-order mark
    Ansi,   // Windows-1251
};

// The length of the UTF-8 character at the start of Bytes, or 0 when none starts there.
qsizetype Utf8CharLength(QByteArrayView bytes)
{
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const qsizetype length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
        : lead >= 0xF0 && lead <= 0xF4                                                      ? 4
                                                                                            : 0;
    if (length == 0 || length > bytes.size())
        return 0;
    for (qsizetype i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80)
            return 0;
    return length;
}

// A file without a byte-order mark is UTF-8, as the program writes it, unless its bytes
// above ASCII are words in the ANSI code page rather than UTF-8: more runs of two or more
// such bytes that are no UTF-8 than UTF-8 characters. The registry editor of a Russian
// system reads such a file as Windows-1251. A byte lost from UTF-8 text leaves at most a
// stray byte or two among many characters, so such a file stays UTF-8.
TEncoding EncodingWithoutMark(QByteArrayView data)
{
    qsizetype characters = 0;
    qsizetype foreignRuns = 0;
    qsizetype run = 0;  // bytes above ASCII in a row that are no UTF-8
    for (qsizetype i = 0; i < data.size();) {
        const qsizetype length = static_cast<unsigned char>(data[i]) < 0x80 ? 0 : Utf8CharLength(data.sliced(i));
        if (length > 0 || static_cast<unsigned char>(data[i]) < 0x80) {
            characters += length > 0;
            foreignRuns += run >= 2;
            run = 0;
            i += std::max<qsizetype>(length, 1);
        } else {
            ++run;
            ++i;
        }
    }
    foreignRuns += run >= 2;
    return foreignRuns > characters ? TEncoding::Ansi : TEncoding::Utf8;
}

// Where the next line end of a UTF-16 file lies, from At (in step with the text): its
// "\n", or -1. One byte lost or gained before it puts the text out of step; the "\r\n"
// or "\n" after the damage is then found one byte on, where in step it reads as U+0A00 or
// U+0A0D, which no text holds. The text is in step again after that line end, so the
// damage costs only its own line.
qsizetype NextUtf16LineEnd(QByteArrayView data, qsizetype at)
{
    for (; at + 1 < data.size(); at += 2) {
        if (data[at] == '\n' && data[at + 1] == '\0')
            return at;
        if ((data[at] == '\0' || data[at] == '\r') && data[at + 1] == '\n' && at + 2 < data.size() && data[at + 2] == '\0')
            return at + 1;
    }
    return -1;
}

std::vector<TLine> SplitLines(const QByteArray& data, TEncoding encoding)
{
    std::vector<TLine> lines;
    QStringDecoder decoder(encoding == TEncoding::Utf16 ? QStringDecoder::Utf16LE : QStringDecoder::Utf8,
        QStringDecoder::Flag::Stateless);
    const int unit = encoding == TEncoding::Utf16 ? 2 : 1;
    qsizetype start = 0;
    auto add = [&](qsizetype end, bool cut) {
        const QByteArrayView bytes = QByteArrayView(data).sliced(start, end - start);
        TLine line;
        if (encoding == TEncoding::Ansi) {
            line.Text = AnsiToUnicode(bytes.data(), bytes.size());
        } else {
            decoder.resetState();
            line.Text = decoder.decode(bytes);
            line.Undecodable = decoder.hasError() || bytes.size() % unit != 0 || !QStringView(line.Text).isValidUtf16();
        }
        line.Cut = cut;
        if (line.Text.endsWith(QLatin1Char('\r')))
            line.Text.chop(1);
        lines.push_back(std::move(line));
    };
    while (start < data.size()) {
        const qsizetype end = encoding == TEncoding::Utf16 ? NextUtf16LineEnd(data, start) : data.indexOf('\n', start);
        if (end < 0)
            break;
        add(end, false);
        start = end + unit;
    }
    if (start < data.size())
        add(data.size(), true);
    return lines;
}

// A line that can only be the continuation of a hex list: hex digits, commas and blanks,
// possibly with a "\" after them.
bool IsHexContinuation(const TLine& line)
{
    QStringView text = QStringView(line.Text).trimmed();
    if (line.Undecodable || text.isEmpty())
        return false;
    if (text.endsWith(QLatin1Char('\\')))
        text.chop(1);
    for (QChar c : text)
        if (HexDigitValue(c) < 0 && c != QLatin1Char(',') && !IsBlank(c))
            return false;
    return true;
}

class Parser {
public:
    Parser(std::vector<TLine> lines, TEncoding encoding, TSettingsFileResult& result)
        : FLines(std::move(lines)), FResult(result),
          FNotText(encoding == TEncoding::Utf16 ? QStringLiteral("not valid UTF-16 text") : QStringLiteral("not valid UTF-8 text"))
    {
    }

    // Raises ParseError only for a file that is no registry export at all.
    void Run()
    {
        FResult.Root = std::make_unique<TSettingsKey>();
        if (FLines.empty() || FLines[0].Undecodable || FLines[0].Text.trimmed() != QLatin1String(kSettingsFileHeader))
            Fail(1, QStringLiteral("not a registry export file"));
        for (FIndex = 1; FIndex < FLines.size(); ++FIndex) {
            const QString text = FLines[FIndex].Text.trimmed();
            if (text.isEmpty() || text.startsWith(QLatin1Char(';')))
                continue;
            if (text.startsWith(QLatin1Char('[')))
                Section(text);
            else
                ValueLines();
        }
        CloseSkippedKey();
    }

private:
    int LineNumber() const { return static_cast<int>(FIndex) + 1; }

    // Keeps the problems of the lowest lines, in the order of the lines.
    void Add(TSettingsFileProblem problem)
    {
        auto& problems = FResult.Problems;
        const auto at = std::upper_bound(problems.begin(), problems.end(), problem.Line,
            [](int line, const TSettingsFileProblem& p) { return line < p.Line; });
        if (problems.size() < kMaxListedSettingsProblems) {
            problems.insert(at, std::move(problem));
            return;
        }
        ++FResult.UnlistedProblems;
        if (at != problems.end()) {
            problems.insert(at, std::move(problem));
            problems.pop_back();
        }
    }

    void NotePartlyRead(const QString& path) { FResult.PartlyReadKeys.insert(path.toCaseFolded()); }

    // A key line that could not be read ends where the next key line begins.
    void CloseSkippedKey()
    {
        if (FSkippedKey)
            Add(std::move(*FSkippedKey));
        FSkippedKey.reset();
    }

    // The key's full path below HKEY_LOCAL_MACHINE, or nullopt with what is wrong in FWhat.
    std::optional<QString> KeyPath(const QString& line)
    {
        if (line.startsWith(QLatin1String("[-")))
            return Bad(QStringLiteral("key deletion"));
        if (!line.endsWith(QLatin1Char(']')))
            return Bad(QStringLiteral("key line without \"]\""));
        const QString path = line.mid(1, line.size() - 2);
        if (!path.startsWith(kRootName, Qt::CaseInsensitive))
            return Bad(QStringLiteral("key outside HKEY_LOCAL_MACHINE"));
        const QString rest = path.mid(kRootName.size());
        if (rest.isEmpty())
            return QString();
        if (!rest.startsWith(QLatin1Char('\\')))
            return Bad(QStringLiteral("key outside HKEY_LOCAL_MACHINE"));
        if (!SplitKeyPath(rest.mid(1)))
            return Bad(QStringLiteral("invalid key name"));
        return rest.mid(1);
    }

    // The key a damaged key line names, as far as it can be made out: its valid names
    // below HKEY_LOCAL_MACHINE up to the first one that is not.
    static std::optional<QString> KeyPathInPart(QString line)
    {
        line.remove(0, line.startsWith(QLatin1String("[-")) ? 2 : 1);
        if (line.endsWith(QLatin1Char(']')))
            line.chop(1);
        if (!line.startsWith(kRootName, Qt::CaseInsensitive))
            return std::nullopt;
        const QString rest = line.mid(kRootName.size());
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char('\\')))
            return std::nullopt;
        QStringList names;
        for (const QString& name : rest.mid(1).split(QLatin1Char('\\'))) {
            if (!IsValidKeyName(name) || names.size() >= kMaxKeyDepth)
                break;
            names << name;
        }
        return names.join(QLatin1Char('\\'));
    }

    void Section(const QString& text)
    {
        CloseSkippedKey();
        FKey = nullptr;
        const TLine& line = FLines[FIndex];
        std::optional<QString> path = KeyPath(text);
        if (path && line.Undecodable)
            path = Bad(FNotText);
        if (path && line.Cut)
            path = Bad(QStringLiteral("the file ends inside this line"));
        if (!path) {
            FSkippedKey = TSettingsFileProblem {LineNumber(), LineNumber(), std::nullopt, FWhat};
            if (const auto inPart = KeyPathInPart(text))
                NotePartlyRead(*inPart);
            return;
        }
        TSettingsKey* key = FResult.Root.get();
        const QStringList names = SplitKeyPath(*path).value_or(QStringList());
        for (const QString& name : names)
            key = &key->AddSubKey(name);
        FKey = key;
        FKeyPath = *path;
    }

    // A value line and the lines it continues on.
    void ValueLines()
    {
        const std::size_t first = FIndex;
        std::optional<QString> name;
        std::optional<TRegValue> value = Value(FLines[FIndex].Text, name);
        if (!value)
            SkipHexContinuation();
        for (std::size_t i = first; i <= FIndex && value; ++i) {
            if (FLines[i].Undecodable)
                value = Bad(FNotText);
            else if (FLines[i].Cut)
                value = Bad(QStringLiteral("the file ends inside this line"));
        }
        const int firstLine = static_cast<int>(first) + 1;
        if (FSkippedKey) {
            FSkippedKey->LastLine = LineNumber();
            return;
        }
        if (!FKey) {
            Add({firstLine, LineNumber(), name, QStringLiteral("value outside a key")});
            return;
        }
        if (!value) {
            Add({firstLine, LineNumber(), name, FWhat});
            NotePartlyRead(FKeyPath);
            return;
        }
        TSeenValue& seen = FSeen[FKey][name->toCaseFolded()];
        if (seen.Line > 0) {
            Add({seen.Line, seen.LastLine, seen.Name, QStringLiteral("given again on line %1, which is taken").arg(firstLine)});
            NotePartlyRead(FKeyPath);
        }
        seen = {firstLine, LineNumber(), *name};
        FKey->SetValue(*name, *value);
    }

    // After a value that could not be read, the lines that can only continue its hex list.
    void SkipHexContinuation()
    {
        while (FLines[FIndex].Text.trimmed().endsWith(QLatin1Char('\\')) && FIndex + 1 < FLines.size()
               && IsHexContinuation(FLines[FIndex + 1]))
            ++FIndex;
    }

    std::nullopt_t Bad(const QString& what)
    {
        FWhat = what;
        return std::nullopt;
    }

    // A quoted text starting at pos (at the opening quote); pos ends after the closing one.
    std::optional<QString> Quoted(const QString& line, qsizetype& pos)
    {
        QString text;
        ++pos;
        while (pos < line.size()) {
            const QChar c = line[pos++];
            if (c == QLatin1Char('"'))
                return text;
            if (c == QLatin1Char('\\')) {
                if (pos >= line.size() || (line[pos] != QLatin1Char('\\') && line[pos] != QLatin1Char('"')))
                    return Bad(QStringLiteral("invalid escape"));
                text.append(line[pos++]);
            } else {
                text.append(c);
            }
        }
        return Bad(QStringLiteral("unterminated text"));
    }

    static void SkipBlanks(const QString& line, qsizetype& pos)
    {
        while (pos < line.size() && IsBlank(line[pos]))
            ++pos;
    }

    // The value of a value line; name is set once it has been read.
    std::optional<TRegValue> Value(const QString& line, std::optional<QString>& name)
    {
        qsizetype pos = 0;
        SkipBlanks(line, pos);
        if (line[pos] == QLatin1Char('@')) {
            ++pos;
            name = QString();
        } else if (line[pos] == QLatin1Char('"')) {
            const std::optional<QString> quoted = Quoted(line, pos);
            if (!quoted)
                return std::nullopt;
            if (!IsValidValueName(*quoted))
                return Bad(QStringLiteral("invalid value name"));
            name = quoted;
        } else {
            return Bad(QStringLiteral("neither a key nor a value"));
        }
        SkipBlanks(line, pos);
        if (pos >= line.size() || line[pos] != QLatin1Char('='))
            return Bad(QStringLiteral("expected \"=\""));
        ++pos;
        SkipBlanks(line, pos);
        return Data(line, pos);
    }

    std::optional<TRegValue> AtLineEnd(const QString& line, qsizetype pos, TRegValue value)
    {
        SkipBlanks(line, pos);
        if (pos != line.size())
            return Bad(QStringLiteral("unexpected text after the value"));
        return value;
    }

    std::optional<TRegValue> Data(const QString& line, qsizetype pos)
    {
        const QStringView rest = QStringView(line).mid(pos);
        if (rest.startsWith(QLatin1Char('"'))) {
            const std::optional<QString> text = Quoted(line, pos);
            if (!text)
                return std::nullopt;
            return AtLineEnd(line, pos, TRegValue::String(*text));
        }
        if (rest.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            pos += 6;
            std::uint32_t number = 0;
            int digits = 0;
            for (; pos < line.size() && HexDigitValue(line[pos]) >= 0; ++pos, ++digits)
                number = (number << 4) | static_cast<std::uint32_t>(HexDigitValue(line[pos]));
            if (digits < 1 || digits > 8)
                return Bad(QStringLiteral("invalid dword"));
            return AtLineEnd(line, pos, TRegValue::Dword(number));
        }
        if (rest.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
            pos += 3;
            std::uint32_t type = REG_BINARY;
            if (pos < line.size() && line[pos] == QLatin1Char('(')) {
                ++pos;
                type = 0;
                int digits = 0;
                for (; pos < line.size() && HexDigitValue(line[pos]) >= 0; ++pos, ++digits)
                    type = (type << 4) | static_cast<std::uint32_t>(HexDigitValue(line[pos]));
                if (digits < 1 || digits > 8 || pos >= line.size() || line[pos] != QLatin1Char(')'))
                    return Bad(QStringLiteral("invalid hex type"));
                ++pos;
            }
            if (pos >= line.size() || line[pos] != QLatin1Char(':'))
                return Bad(QStringLiteral("expected \":\""));
            const std::optional<QByteArray> bytes = HexBytes(line.mid(pos + 1));
            if (!bytes)
                return std::nullopt;
            return Typed(type, *bytes);
        }
        if (rest.trimmed() == QLatin1String("-"))
            return Bad(QStringLiteral("value deletion"));
        return Bad(QStringLiteral("unknown value data"));
    }

    // A comma-separated byte list, continued on the next lines after a trailing "\".
    std::optional<QByteArray> HexBytes(QString list)
    {
        list = list.trimmed();
        while (list.endsWith(QLatin1Char('\\'))) {
            list.chop(1);
            if (FIndex + 1 >= FLines.size() || !IsHexContinuation(FLines[FIndex + 1]))
                return Bad(QStringLiteral("hex data continues past its end"));
            list += FLines[++FIndex].Text.trimmed();
        }
        QByteArray bytes;
        if (list.isEmpty())
            return bytes;
        bytes.reserve(list.size() / 3 + 1);
        for (QStringView token : QStringView(list).split(QLatin1Char(','))) {
            token = token.trimmed();
            if (token.isEmpty() || token.size() > 2)
                return Bad(QStringLiteral("invalid hex byte"));
            int byte = 0;
            for (QChar c : token) {
                const int digit = HexDigitValue(c);
                if (digit < 0)
                    return Bad(QStringLiteral("invalid hex byte"));
                byte = byte * 16 + digit;
            }
            bytes.append(static_cast<char>(byte));
        }
        return bytes;
    }

    std::optional<TRegValue> Typed(std::uint32_t type, const QByteArray& bytes)
    {
        switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ: {
            if (bytes.size() % 2 != 0)
                return Bad(QStringLiteral("text of odd length"));
            QString text;
            text.reserve(bytes.size() / 2);
            for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
                text.append(QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes[i])
                                                        | (static_cast<unsigned char>(bytes[i + 1]) << 8))));
            if (text.endsWith(QChar(0)))
                text.chop(1);
            return type == REG_SZ ? TRegValue::String(text) : TRegValue::ExpandString(text);
        }
        case REG_DWORD:
            if (bytes.size() != 4)
                return Bad(QStringLiteral("dword of other than 4 bytes"));
            return TRegValue::Dword(static_cast<unsigned char>(bytes[0]) | (static_cast<unsigned char>(bytes[1]) << 8)
                                    | (static_cast<unsigned char>(bytes[2]) << 16)
                                    | (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[3])) << 24));
        case REG_BINARY:
            return TRegValue::Binary(bytes);
        default:
            return TRegValue::Raw(type, bytes);
        }
    }

    // Where a value of a key was given first, to tell a value given twice.
    struct TSeenValue {
        int Line = 0;
        int LastLine = 0;
        QString Name;
    };

    std::vector<TLine> FLines;
    TSettingsFileResult& FResult;
    std::size_t FIndex = 0;
    TSettingsKey* FKey = nullptr;  // the key of the values that follow; null before the first
    QString FKeyPath;
    // A key line that could not be read, with the lines after it so far.
    std::optional<TSettingsFileProblem> FSkippedKey;
    QHash<const TSettingsKey*, QHash<QString, TSeenValue>> FSeen;
    QString FWhat;  // what is wrong with the line being read
    const QString FNotText;
};

// --- writing --------------------------------------------------------------------------

QString Escaped(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out.append(QLatin1Char('"'));
    for (QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out.append(QLatin1Char('\\'));
        out.append(c);
    }
    out.append(QLatin1Char('"'));
    return out;
}

// "hex:" or "hex(n):" and the bytes, wrapped as the registry editor wraps them.
void AppendHex(QString& out, qsizetype lineStart, const QString& prefix, const QByteArray& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    out += prefix;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out += QLatin1Char(kDigits[b >> 4]);
        out += QLatin1Char(kDigits[b & 15]);
        if (i + 1 < bytes.size()) {
            out += QLatin1Char(',');
            if (out.size() - lineStart > 76) {
                out += QLatin1String("\\\r\n  ");
                lineStart = out.size() - 2;
            }
        }
    }
}

void AppendValue(QString& out, const QString& name, const TRegValue& value)
{
    const qsizetype lineStart = out.size();
    out += name.isEmpty() ? QStringLiteral("@") : Escaped(name);
    out += QLatin1Char('=');
    switch (value.Type) {
    case REG_SZ:
        if (FitsQuoted(value.Text))
            out += Escaped(value.Text);
        else
            AppendHex(out, lineStart, QStringLiteral("hex(1):"), Utf16WithTerminator(value.Text));
        break;
    case REG_EXPAND_SZ:
        AppendHex(out, lineStart, QStringLiteral("hex(2):"), Utf16WithTerminator(value.Text));
        break;
    case REG_DWORD:
        out += QStringLiteral("dword:%1").arg(value.Number, 8, 16, QLatin1Char('0'));
        break;
    case REG_BINARY:
        AppendHex(out, lineStart, QStringLiteral("hex:"), value.Bytes);
        break;
    default:
        AppendHex(out, lineStart, QStringLiteral("hex(%1):").arg(value.Type, 0, 16), value.Bytes);
        break;
    }
    out += QLatin1String("\r\n");
}

void AppendKey(QString& out, const TSettingsKey& key, const QString& path, bool isRoot)
{
    if (!isRoot || !key.Values().empty()) {
        out += QLatin1Char('[') + path + QLatin1String("]\r\n");
        for (const auto& [name, value] : key.Values())
            AppendValue(out, name, value);
        out += QLatin1String("\r\n");
    }
    for (const auto& sub : key.SubKeys())
        AppendKey(out, *sub, path + QLatin1Char('\\') + sub->Name(), false);
}

}  // namespace

QString TSettingsFileProblem::Text() const
{
    QString text = LastLine > Line ? QStringLiteral("lines %1-%2").arg(Line).arg(LastLine) : QStringLiteral("line %1").arg(Line);
    if (Name)
        text += QStringLiteral(", ") + (Name->isEmpty() ? QStringLiteral("@") : Escaped(*Name));
    return text + QStringLiteral(": ") + What;
}

TSettingsFileResult ParseSettingsFile(const QByteArray& data)
{
    TSettingsFileResult result;
    if (data.size() > kMaxSettingsFileSize) {
        result.Root = std::make_unique<TSettingsKey>();
        result.Error = QStringLiteral("file too large");
        return result;
    }
    const bool utf16 = data.startsWith("\xFF\xFE");
    const bool utf8 = data.startsWith("\xEF\xBB\xBF");
    const QByteArray text = data.mid(utf16 ? 2 : utf8 ? 3 : 0);
    const TEncoding encoding = utf16 ? TEncoding::Utf16 : utf8 ? TEncoding::Utf8 : EncodingWithoutMark(text);
    try {
        Parser(SplitLines(text, encoding), encoding, result).Run();
    } catch (const ParseError& error) {
        result = TSettingsFileResult();
        result.Root = std::make_unique<TSettingsKey>();
        result.Error = QString::fromStdString(error.what());
    }
    return result;
}

QByteArray FormatSettingsFile(const TSettingsKey& root)
{
    QString out = QLatin1String(kSettingsFileHeader) + QLatin1String("\r\n\r\n");
    AppendKey(out, root, kRootName, true);
    return out.toUtf8();
}
