#pragma once
// What the database object needs of the connection to the server service:
// connect, disconnect, and hear when the connection ends unexpectedly. The
// server is also the system's clock: formulas and filters take the date
// from it. The packet client implements this.

#include "Clock.h"

#include <QString>
#include <functional>

namespace korvanta {

class ServerLink : public TClock {
public:
    virtual void Connect(const QString& AAddr, const QString& APort) = 0;
    virtual bool Connected() const = 0;
    virtual void Disconnect() = 0;
    virtual TDateTime GetDate() = 0;
    virtual TDateTime GetDateTime() = 0;
    TDateTime CurrentDate() override { return GetDate(); }
    TDateTime CurrentDateTime() override { return GetDateTime(); }
    // The connection ended without the client asking for it, with the reason.
    std::function<void(const QString&)> OnTerminate;
};

}  // namespace korvanta
