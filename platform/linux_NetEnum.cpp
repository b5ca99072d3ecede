#include "platform/linux_NetEnum.h"

#include <libsmbclient.h>

#include <QUrl>

#include <cstring>

namespace {

const QString SmbProviderName = QStringLiteral("Microsoft Windows Network");
const QString UncPrefix = QStringLiteral("\\\\");

QString ServerNameOf(const TNetResource& server)
{
    QString name = server.RemoteName.value_or(QString());
    if (name.startsWith(UncPrefix))
        name.remove(0, UncPrefix.size());
    return name;
}

// Anonymous login: no user, no password; a server that maps unknown users to guest lets
// us in as its guest.
void AnonymousAuth(SMBCCTX*, const char*, const char*, char*, int, char* user, int userLen,
                   char* password, int passwordLen)
{
    if (userLen > 0)
        user[0] = '\0';
    if (passwordLen > 0)
        password[0] = '\0';
}

// The context outlives every enumeration opened on it, whatever order they are freed in.
class SmbContext {
public:
    explicit SmbContext(SMBCCTX* context) : Context(context) {}
    ~SmbContext()
    {
        if (Context)
            smbc_free_context(Context, 1);
    }
    SmbContext(const SmbContext&) = delete;
    SmbContext& operator=(const SmbContext&) = delete;

    SMBCCTX* Context;
};

class SmbEnumeration final : public INetEnumeration {
public:
    SmbEnumeration(std::shared_ptr<SmbContext> context, SMBCFILE* dir,
                   std::optional<TNetResource> container)
        : FContext(std::move(context)), FDir(dir), FContainer(std::move(container))
    {
    }

    ~SmbEnumeration() override
    {
        smbc_getFunctionClosedir(FContext->Context)(FContext->Context, FDir);
    }

    TNetEnumResult EnumResource(std::optional<TNetResource>& entry) override
    {
        entry.reset();
        auto readdir = smbc_getFunctionReaddir(FContext->Context);
        // The listing was fetched when the container opened; this only walks it, skipping
        // what a browse list leaves out.
        while (const smbc_dirent* dirent = readdir(FContext->Context, FDir)) {
            const QString name = QString::fromUtf8(dirent->name, strnlen(dirent->name, dirent->namelen + 1));
            std::optional<QString> comment;
            if (dirent->comment)
                comment = QString::fromUtf8(dirent->comment, strnlen(dirent->comment, dirent->commentlen + 1));
            entry = NetResourceOfSmbEntry(dirent->smbc_type, name, comment,
                                          FContainer ? &*FContainer : nullptr);
            if (entry)
                return TNetEnumResult::Ok;
        }
        return TNetEnumResult::NoMore;
    }

private:
    std::shared_ptr<SmbContext> FContext;
    SMBCFILE* FDir;
    std::optional<TNetResource> FContainer;
};

class SmbSession final : public INetEnumSession {
public:
    SmbSession(const QString& configFile, int timeoutMs)
    {
        SMBCCTX* context = smbc_new_context();
        if (!context)
            return;
        smbc_setDebug(context, 0);
        if (!configFile.isEmpty())
            smbc_setConfiguration(context, configFile.toLocal8Bit().constData());
        smbc_setTimeout(context, timeoutMs);
        smbc_setFunctionAuthDataWithContext(context, AnonymousAuth);
        smbc_setOptionUseKerberos(context, 0);
        smbc_setOptionFallbackAfterKerberos(context, 1);
        smbc_setOptionUseCCache(context, 0);
        smbc_setOptionNoAutoAnonymousLogin(context, 0);
        smbc_setOptionUrlEncodeReaddirEntries(context, 0);
        if (!smbc_init_context(context)) {
            smbc_free_context(context, 0);
            return;
        }
        FContext = std::make_shared<SmbContext>(context);
    }

    TNetEnumResult OpenEnum(const TNetResource* container,
                            std::unique_ptr<INetEnumeration>& enumeration) override
    {
        enumeration.reset();
        if (!FContext)
            return TNetEnumResult::Failed;
        const std::optional<QByteArray> url = SmbUrlOfContainer(container);
        if (!url)
            return TNetEnumResult::Failed;
        SMBCFILE* dir = smbc_getFunctionOpendir(FContext->Context)(FContext->Context, url->constData());
        if (!dir)
            return TNetEnumResult::Failed;
        std::optional<TNetResource> copy;
        if (container)
            copy = *container;
        enumeration = std::make_unique<SmbEnumeration>(FContext, dir, std::move(copy));
        return TNetEnumResult::Ok;
    }

private:
    std::shared_ptr<SmbContext> FContext;
};

} // namespace

LinuxNetEnum::LinuxNetEnum(QString configFile, int timeoutMs)
    : FConfigFile(std::move(configFile)), FTimeoutMs(timeoutMs)
{
}

std::unique_ptr<INetEnumSession> LinuxNetEnum::OpenSession()
{
    return std::make_unique<SmbSession>(FConfigFile, FTimeoutMs);
}

std::optional<QByteArray> SmbUrlOfContainer(const TNetResource* container)
{
    if (!container)
        return QByteArray("smb://");
    QString name;
    switch (container->dwDisplayType) {
    case RESOURCEDISPLAYTYPE_DOMAIN:
        name = container->RemoteName.value_or(QString());
        break;
    case RESOURCEDISPLAYTYPE_SERVER:
        name = ServerNameOf(*container);
        break;
    default:
        return std::nullopt;
    }
    if (name.isEmpty())
        return std::nullopt;
    // Every byte outside the unreserved set is escaped, so a name can never reach into the
    // path, the port or the credentials of the URL.
    return QByteArray("smb://") + QUrl::toPercentEncoding(name) + '/';
}

std::optional<TNetResource> NetResourceOfSmbEntry(unsigned smbcType, const QString& name,
                                                  const std::optional<QString>& comment,
                                                  const TNetResource* container)
{
    if (name.isEmpty())
        return std::nullopt;
    TNetResource resource;
    resource.dwScope = RESOURCE_GLOBALNET;
    resource.Comment = comment;
    resource.Provider = SmbProviderName;
    switch (static_cast<TSmbEntryType>(smbcType)) {
    case TSmbEntryType::Workgroup:
        resource.dwType = RESOURCETYPE_ANY;
        resource.dwDisplayType = RESOURCEDISPLAYTYPE_DOMAIN;
        resource.dwUsage = RESOURCEUSAGE_CONTAINER;
        resource.RemoteName = name;
        return resource;
    case TSmbEntryType::Server:
        resource.dwType = RESOURCETYPE_ANY;
        resource.dwDisplayType = RESOURCEDISPLAYTYPE_SERVER;
        resource.dwUsage = RESOURCEUSAGE_CONTAINER;
        resource.RemoteName = UncPrefix + name;
        return resource;
    case TSmbEntryType::FileShare:
    case TSmbEntryType::PrinterShare: {
        if (name.endsWith(QLatin1Char('$')))
            return std::nullopt;
        if (!container || container->dwDisplayType != RESOURCEDISPLAYTYPE_SERVER)
            return std::nullopt;
        const QString server = ServerNameOf(*container);
        if (server.isEmpty())
            return std::nullopt;
        resource.dwType = static_cast<TSmbEntryType>(smbcType) == TSmbEntryType::FileShare
                              ? RESOURCETYPE_DISK
                              : RESOURCETYPE_PRINT;
        resource.dwDisplayType = RESOURCEDISPLAYTYPE_SHARE;
        resource.dwUsage = RESOURCEUSAGE_CONNECTABLE;
        resource.RemoteName = UncPrefix + server + QLatin1Char('\\') + name;
        return resource;
    }
    default:
        return std::nullopt;
    }
}
