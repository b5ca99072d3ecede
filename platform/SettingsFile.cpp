#include "platform/SettingsFile.h"

#include "platform/Errors.h"
#include "platform/HexDigits.h"

#include <QStringDecoder>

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

class Parser {
public:
    explicit Parser(const QString& text) : FLines(text.split(QLatin1Char('\n')))
    {
        for (QString& line : FLines)
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
    }

    std::unique_ptr<TSettingsKey> Run()
    {
        auto root = std::make_unique<TSettingsKey>();
        if (FLines.isEmpty() || FLines[0].trimmed() != QLatin1String(kSettingsFileHeader))
            Fail(1, QStringLiteral("not a registry export file"));
        // Every line is written with its line end: text after the last one is what is left
        // of a cut file, and may look like a shorter valid value.
        if (!FLines.last().trimmed().isEmpty())
            Fail(static_cast<int>(FLines.size()), QStringLiteral("file ends inside a line (truncated)"));
        TSettingsKey* current = nullptr;
        for (FIndex = 1; FIndex < FLines.size(); ++FIndex) {
            const QString line = FLines[FIndex].trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
                continue;
            if (line.startsWith(QLatin1Char('[')))
                current = &Section(*root, line);
            else if (!current)
                Fail(LineNumber(), QStringLiteral("value outside a key"));
            else
                Value(*current, FLines[FIndex]);
        }
        return root;
    }

private:
    int LineNumber() const { return static_cast<int>(FIndex) + 1; }

    TSettingsKey& Section(TSettingsKey& root, const QString& line)
    {
        if (!line.endsWith(QLatin1Char(']')))
            Fail(LineNumber(), QStringLiteral("key line without \"]\""));
        const QString path = line.mid(1, line.size() - 2);
        if (!path.startsWith(kRootName, Qt::CaseInsensitive))
            Fail(LineNumber(), QStringLiteral("key outside HKEY_LOCAL_MACHINE"));
        const QString rest = path.mid(kRootName.size());
        if (rest.isEmpty())
            return root;
        if (!rest.startsWith(QLatin1Char('\\')))
            Fail(LineNumber(), QStringLiteral("key outside HKEY_LOCAL_MACHINE"));
        const auto names = SplitKeyPath(rest.mid(1));
        if (!names)
            Fail(LineNumber(), QStringLiteral("invalid key name"));
        TSettingsKey* key = &root;
        for (const QString& name : *names)
            key = &key->AddSubKey(name);
        return *key;
    }

    // A quoted text starting at pos (at the opening quote); pos ends after the closing one.
    QString Quoted(const QString& line, qsizetype& pos)
    {
        QString text;
        ++pos;
        while (pos < line.size()) {
            const QChar c = line[pos++];
            if (c == QLatin1Char('"'))
                return text;
            if (c == QLatin1Char('\\')) {
                if (pos >= line.size() || (line[pos] != QLatin1Char('\\') && line[pos] != QLatin1Char('"')))
                    Fail(LineNumber(), QStringLiteral("invalid escape"));
                text.append(line[pos++]);
            } else {
                text.append(c);
            }
        }
        Fail(LineNumber(), QStringLiteral("unterminated text"));
    }

    void Value(TSettingsKey& key, const QString& line)
    {
        qsizetype pos = 0;
        while (pos < line.size() && IsBlank(line[pos]))
            ++pos;
        QString name;
        if (line[pos] == QLatin1Char('@')) {
            ++pos;
        } else if (line[pos] == QLatin1Char('"')) {
            name = Quoted(line, pos);
            if (!IsValidValueName(name))
                Fail(LineNumber(), QStringLiteral("invalid value name"));
        } else {
            Fail(LineNumber(), QStringLiteral("expected a value name"));
        }
        while (pos < line.size() && IsBlank(line[pos]))
            ++pos;
        if (pos >= line.size() || line[pos] != QLatin1Char('='))
            Fail(LineNumber(), QStringLiteral("expected \"=\""));
        ++pos;
        while (pos < line.size() && IsBlank(line[pos]))
            ++pos;
        key.SetValue(name, Data(line, pos));
    }

    void ExpectLineEnd(const QString& line, qsizetype pos)
    {
        while (pos < line.size() && IsBlank(line[pos]))
            ++pos;
        if (pos != line.size())
            Fail(LineNumber(), QStringLiteral("unexpected text after the value"));
    }

    TRegValue Data(const QString& line, qsizetype pos)
    {
        const QStringView rest = QStringView(line).mid(pos);
        if (rest.startsWith(QLatin1Char('"'))) {
            const QString text = Quoted(line, pos);
            ExpectLineEnd(line, pos);
            return TRegValue::String(text);
        }
        if (rest.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            pos += 6;
            std::uint32_t number = 0;
            int digits = 0;
            for (; pos < line.size() && HexDigitValue(line[pos]) >= 0; ++pos, ++digits)
                number = (number << 4) | static_cast<std::uint32_t>(HexDigitValue(line[pos]));
            if (digits < 1 || digits > 8)
                Fail(LineNumber(), QStringLiteral("invalid dword"));
            ExpectLineEnd(line, pos);
            return TRegValue::Dword(number);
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
                    Fail(LineNumber(), QStringLiteral("invalid hex type"));
                ++pos;
            }
            if (pos >= line.size() || line[pos] != QLatin1Char(':'))
                Fail(LineNumber(), QStringLiteral("expected \":\""));
            return Typed(type, HexBytes(line.mid(pos + 1)));
        }
        Fail(LineNumber(), QStringLiteral("unknown value data"));
    }

    // A comma-separated byte list, continued on the next lines after a trailing "\".
    QByteArray HexBytes(QString list)
    {
        list = list.trimmed();
        while (list.endsWith(QLatin1Char('\\'))) {
            list.chop(1);
            if (FIndex + 1 >= FLines.size())
                Fail(LineNumber(), QStringLiteral("hex data continues past the end"));
            list += FLines[++FIndex].trimmed();
        }
        QByteArray bytes;
        if (list.isEmpty())
            return bytes;
        bytes.reserve(list.size() / 3 + 1);
        for (QStringView token : QStringView(list).split(QLatin1Char(','))) {
            token = token.trimmed();
            if (token.isEmpty() || token.size() > 2)
                Fail(LineNumber(), QStringLiteral("invalid hex byte"));
            int byte = 0;
            for (QChar c : token) {
                const int digit = HexDigitValue(c);
                if (digit < 0)
                    Fail(LineNumber(), QStringLiteral("invalid hex byte"));
                byte = byte * 16 + digit;
            }
            bytes.append(static_cast<char>(byte));
        }
        return bytes;
    }

    TRegValue Typed(std::uint32_t type, const QByteArray& bytes)
    {
        switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ: {
            if (bytes.size() % 2 != 0)
                Fail(LineNumber(), QStringLiteral("text of odd length"));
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
                Fail(LineNumber(), QStringLiteral("dword of other than 4 bytes"));
            return TRegValue::Dword(static_cast<unsigned char>(bytes[0]) | (static_cast<unsigned char>(bytes[1]) << 8)
                                    | (static_cast<unsigned char>(bytes[2]) << 16)
                                    | (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[3])) << 24));
        case REG_BINARY:
            return TRegValue::Binary(bytes);
        default:
            return TRegValue::Raw(type, bytes);
        }
    }

    QStringList FLines;
    qsizetype FIndex = 0;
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

TSettingsFileResult ParseSettingsFile(const QByteArray& data)
{
    TSettingsFileResult result;
    if (data.size() > kMaxSettingsFileSize) {
        result.Root = std::make_unique<TSettingsKey>();
        result.Error = QStringLiteral("file too large");
        return result;
    }
    QString text;
    const bool utf16 = data.startsWith("\xFF\xFE");
    QStringDecoder decoder(utf16 ? QStringDecoder::Utf16LE : QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = decoder.decode(utf16 ? data.mid(2) : data.startsWith("\xEF\xBB\xBF") ? data.mid(3) : data);
    if (decoder.hasError() || (utf16 && data.size() % 2 != 0)) {
        result.Root = std::make_unique<TSettingsKey>();
        result.Error = QStringLiteral("not valid %1 text").arg(utf16 ? QStringLiteral("UTF-16") : QStringLiteral("UTF-8"));
        return result;
    }
    try {
        result.Root = Parser(text).Run();
    } catch (const ParseError& error) {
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
