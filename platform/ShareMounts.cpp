/*
 * Finds where a local folder lies on an SMB share. ParseMountInfo splits mountinfo text into lines
 * and each line into fields. It keeps the root, mount point, type and source of each row whose
 * mount point is absolute. SharePathOf tries GVfs first: a folder below gvfsRoot whose first
 * component names an smb-share gives the rest directly. Otherwise the innermost cifs or smb3 mount
 * holding the folder decides, and the folder's path on the share is its mount's share-side root
 * joined with the rest below the mount point. Slashes are then turned into backslashes.
 */
#include "platform/ShareMounts.h"

#include <QStringList>

namespace {

// mountinfo writes blank, tab, newline and backslash of a path as three octal digits.
QString Unescape(std::string_view field)
{
    // Decoded bytes are gathered first and read as UTF-8 at the end, so an escaped byte inside a
    // multi-byte name still decodes. For example, "\040" gives 0, then 4, then 4*8+0 = 32, a
    // blank.
    std::string bytes;
    bytes.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Only a backslash with at least three characters after it is tried as an escape.
        if (field[i] == '\\' && field.size() - i > 3) {
            int value = 0;
            bool octal = true;
            for (std::size_t k = 1; k <= 3; ++k) {
                const char digit = field[i + k];
                octal = octal && digit >= '0' && digit <= '7';
                value = value * 8 + (digit - '0');
            }
            // Three octal digits can reach 0777 (511), so values above 0xFF are kept literally, as
            // is a backslash followed by a non-octal digit.
            if (octal && value <= 0xFF) {
                bytes.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        bytes.push_back(field[i]);
    }
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Runs of blanks or tabs separate fields, and no empty field is produced.
std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        std::size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t')
            ++end;
        if (end > at)
            fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

// True when path is base or lies below it; rest gets what follows, without a leading slash.
bool Below(const QString& path, const QString& base, QString& rest)
{
    // A base of "/" holds every path; rest drops the path's first character, taken to be its
    // leading slash.
    if (base == QLatin1String("/")) {
        rest = path.mid(1);
        return true;
    }
    if (path == base) {
        rest.clear();
        return true;
    }
    // The slash check keeps "/mnt/ab" from counting as below "/mnt/a". "/mnt/a/b" gives rest "b".
    if (path.size() > base.size() && path.startsWith(base) && path[base.size()] == u'/') {
        rest = path.mid(base.size() + 1);
        return true;
    }
    return false;
}

QString Join(const QString& a, const QString& b)
{
    // An empty side adds no stray slash.
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return a + u'/' + b;
}

QString ShareText(QString path)
{
    path.replace(u'/', u'\\');
    return path;
}

// The path on the share of a CIFS mount's root: the prefix path of its source
// (//server/share/prefix) and, for a mount of a folder inside the share, its root.
std::optional<QString> CifsRootOnShare(const TMountInfoRow& row)
{
    QString source = row.Source;
    source.replace(u'\\', u'/');
    if (!source.startsWith(QLatin1String("//")))
        return std::nullopt;
    QStringList parts = source.mid(2).split(u'/', Qt::SkipEmptyParts);
    // A source needs at least a server and a share. "//srv/share/a/b" gives parts srv, share, a, b
    // and prefix "a/b".
    if (parts.size() < 2)
        return std::nullopt;
    const QString prefix = parts.mid(2).join(u'/');
    QString root = row.Root;
    while (root.startsWith(u'/'))
        root.remove(0, 1);
    // Kernels that keep the share's root as the file system's root show the prefix again
    // as the mount's root.
    QString below;
    // The comparison ignores case. With prefix "a/b", root "/a/b/c" is already below it and gives
    // "a/b/c". Root "c" gives Join("a/b", "c"), also "a/b/c". An empty prefix gives the root as it
    // is.
    if (prefix.isEmpty() || (!root.isEmpty() && Below(root.toCaseFolded(), prefix.toCaseFolded(), below)))
        return root.isEmpty() ? prefix : root;
    return Join(prefix, root);
}

bool IsGvfsSmbShare(const QString& mountName)
{
    if (!mountName.startsWith(QLatin1String("smb-share:")))
        return false;
    bool server = false, share = false;
    // mid(10) skips "smb-share:". Pairs without an "=", or with an empty key or value, are
    // ignored, and both server and share must appear.
    for (const QString& pair : mountName.mid(10).split(u',')) {
        const qsizetype equals = pair.indexOf(u'=');
        if (equals <= 0 || equals == pair.size() - 1)
            continue;
        server |= pair.left(equals) == QLatin1String("server");
        share |= pair.left(equals) == QLatin1String("share");
    }
    return server && share;
}

} // namespace

std::vector<TMountInfoRow> ParseMountInfo(std::string_view text)
{
    std::vector<TMountInfoRow> rows;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a newline is still parsed, and the loop then ends.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

        // id parent major:minor root mount-point options [optional...] - type source super-options
        const std::vector<std::string_view> fields = Fields(line);
        // Fields 0 to 5 are fixed, so the search for "-" starts after them. This also guarantees
        // that fields 3 and 4 exist.
        std::size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-")
            ++separator;
        // A row needs a type and a source after the separator; shorter or unmarked lines are
        // skipped.
        if (separator + 2 >= fields.size())
            continue;
        TMountInfoRow row;
        row.Root = Unescape(fields[3]);
        row.MountPoint = Unescape(fields[4]);
        row.FsType = Unescape(fields[separator + 1]);
        row.Source = Unescape(fields[separator + 2]);
        if (row.MountPoint.startsWith(u'/'))
            rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<QString> SharePathOf(const QString& folder, const std::vector<TMountInfoRow>& mounts,
                                   const QString& gvfsRoot)
{
    // A relative folder is never on a share.
    if (!folder.startsWith(u'/'))
        return std::nullopt;
    QString rest;
    // A non-empty rest is required, so gvfsRoot itself matches no share.
    if (!gvfsRoot.isEmpty() && Below(folder, gvfsRoot, rest) && !rest.isEmpty()) {
        const qsizetype slash = rest.indexOf(u'/');
        // Without a slash, left(-1) takes the whole rest: the folder is the share root and the
        // path is empty. "smb-share:server=s,share=d/x/y" gives "x\y".
        if (IsGvfsSmbShare(rest.left(slash)))
            return ShareText(slash < 0 ? QString() : rest.mid(slash + 1));
    }

    // The innermost mount; of mounts stacked on one point, the last.
    const TMountInfoRow* holder = nullptr;
    QString holderRest;
    for (const TMountInfoRow& row : mounts)
        if (Below(folder, row.MountPoint, rest) && (!holder || row.MountPoint.size() >= holder->MountPoint.size())) {
            holder = &row;
            holderRest = rest;
        }
    if (!holder || (holder->FsType != QLatin1String("cifs") && holder->FsType != QLatin1String("smb3")))
        return std::nullopt;
    const std::optional<QString> root = CifsRootOnShare(*holder);
    if (!root)
        return std::nullopt;
    return ShareText(Join(*root, holderRest));
}
