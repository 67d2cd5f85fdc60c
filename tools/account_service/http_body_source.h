#pragma once

#include <QByteArray>

#include <functional>

// A body sent in parts as they are read (a large stored file), so that no answer holds a whole file in
// memory. Its length is known before the first part: the answer carries it as its Content-Length.
class HttpBodySource {
public:
    virtual ~HttpBodySource() = default;

    virtual qint64 length() const = 0;
    // Reads the next part and hands it to `deliver`, on any thread, once. The server asks for a part only
    // when the previous one has left, and never past `length`. An empty part means the rest cannot be
    // read (the connection is then closed, the body cut short).
    virtual void next(std::function<void(QByteArray part)> deliver) = 0;
};
