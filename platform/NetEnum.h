#pragma once
// Enumeration of the network neighbourhood: containers (workgroups, servers) opened one at a
// time and read one resource per call. A walk owns one session; a session and everything it
// opens are used on the thread that started it only, except Cancel.
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

constexpr std::uint32_t RESOURCE_GLOBALNET = 2;

constexpr std::uint32_t RESOURCETYPE_ANY = 0;
constexpr std::uint32_t RESOURCETYPE_DISK = 1;
constexpr std::uint32_t RESOURCETYPE_PRINT = 2;

constexpr std::uint32_t RESOURCEDISPLAYTYPE_GENERIC = 0;
constexpr std::uint32_t RESOURCEDISPLAYTYPE_DOMAIN = 1;
constexpr std::uint32_t RESOURCEDISPLAYTYPE_SERVER = 2;
constexpr std::uint32_t RESOURCEDISPLAYTYPE_SHARE = 3;

constexpr std::uint32_t RESOURCEUSAGE_CONNECTABLE = 1;
constexpr std::uint32_t RESOURCEUSAGE_CONTAINER = 2;

// One enumerated resource. A text that the provider did not give stays empty-handed
// (nullopt), which is not the same as an empty text.
struct TNetResource {
    std::uint32_t dwScope = 0;
    std::uint32_t dwType = 0;
    std::uint32_t dwDisplayType = 0;
    std::uint32_t dwUsage = 0;
    std::optional<QString> LocalName;
    std::optional<QString> RemoteName;
    std::optional<QString> Comment;
    std::optional<QString> Provider;

    bool operator==(const TNetResource&) const = default;
};

enum class TNetEnumResult {
    Ok,      // the step succeeded
    NoMore,  // the enumeration has no more items
    Failed,  // the container could not be opened or listed
};

// The open enumeration of one container; destroying it closes it.
class INetEnumeration {
public:
    virtual ~INetEnumeration() = default;
    // Ok with the next resource in entry (entry left empty when the step delivered none),
    // NoMore at the end, Failed when the listing failed.
    virtual TNetEnumResult EnumResource(std::optional<TNetResource>& entry) = 0;
};

// One walk of the neighbourhood.
class INetEnumSession {
public:
    virtual ~INetEnumSession() = default;
    // Opens the items of container, or the top level when container is null.
    // Ok with enumeration set, or Failed.
    virtual TNetEnumResult OpenEnum(const TNetResource* container,
                                std::unique_ptr<INetEnumeration>& enumeration) = 0;
    // Makes an open in progress, and every later one, fail at once, so that the thread that
    // walks can be stopped without waiting for the network. Safe from any thread while the
    // session exists.
    virtual void Cancel() {}
};

class INetEnum {
public:
    virtual ~INetEnum() = default;
    // Called on the walker thread at the start of each walk; the session is freed there too.
    // Safe from any thread.
    virtual std::unique_ptr<INetEnumSession> OpenSession() = 0;
};
