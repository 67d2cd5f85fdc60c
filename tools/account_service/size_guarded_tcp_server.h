#pragma once

#include <QTcpServer>

class QTcpSocket;

// The TCP side of the HTTP server. Qt HttpServer keeps a whole request in memory before any handler
// sees it and has no size limit of its own, so each connection is watched here first: a request that
// announces (or sends) more than the limit is answered 413 and the connection closed, without
// keeping its body.
class SizeGuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    SizeGuardedTcpServer(qint64 maxRequestBytes, QObject* parent = nullptr);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    qint64 m_maxRequestBytes;
};
