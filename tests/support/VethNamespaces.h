#pragma once
// Two network namespaces the test makes, joined by a veth pair, with names of the process
// so that runs side by side do not meet; both namespaces go when it goes.
#include "support/NetnsLink.h"

#include <QString>
#include <QStringList>

#include <unistd.h>

// A short tag of this process for the names of what a test makes.
inline QString ProcessTag()
{
    return QString::number(::getpid() % 100000);
}

struct TVethNamespaces {
    // Namespace and link names: each prefix followed by the process's tag.
    TVethNamespaces(const QString& server, const QString& client, const QString& serverLink, const QString& clientLink)
        : Server(server + ProcessTag())
        , Client(client + ProcessTag())
        , ServerLink(serverLink + ProcessTag())
        , ClientLink(clientLink + ProcessTag())
    {
    }
    ~TVethNamespaces()
    {
        if (Made)
            Shell(QString("ip netns del %1 2>/dev/null; ip netns del %2 2>/dev/null; true").arg(Server, Client));
    }
    TVethNamespaces(const TVethNamespaces&) = delete;
    TVethNamespaces& operator=(const TVethNamespaces&) = delete;

    // Makes both namespaces and the pair, gives each end its addresses ("10.98.0.1/24")
    // and brings both ends up; false when a step failed.
    bool Make(const QStringList& serverAddresses, const QStringList& clientAddresses)
    {
        QString script = QString("ip netns add %1 && ip netns add %2 && ip link add %3 type veth peer name %4"
                                 " && ip link set %3 netns %1 && ip link set %4 netns %2")
                             .arg(Server, Client, ServerLink, ClientLink);
        Made = true;
        for (const QString& address : serverAddresses)
            script += QString(" && ip -n %1 addr add %2 dev %3").arg(Server, address, ServerLink);
        for (const QString& address : clientAddresses)
            script += QString(" && ip -n %1 addr add %2 dev %3").arg(Client, address, ClientLink);
        script += QString(" && ip -n %1 link set %2 up && ip -n %3 link set %4 up").arg(Server, ServerLink, Client, ClientLink);
        return Shell(script) == 0;
    }

    const QString Server, Client, ServerLink, ClientLink;
    bool Made = false;
};
