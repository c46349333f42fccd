/*
 * Reads the status page's settings, checks them, and owns the server while it runs. Start relies
 * on Problem to reject settings before it uses them, then builds the server on the feed and makes
 * it listen. FServer is the only running state: Running, Port and Changed all go by whether it is
 * set, so they can be called at any time.
 */
#include "StatusService.h"

#include "IniFile.h"
#include "StatusServer.h"

#include "Windows1250.h"

#include <QHostAddress>
#include <QStringDecoder>
#include <QSysInfo>

namespace ledboard {

void StatusSettings::Load(const IniFile& ini) {
    Port = ini.ReadInteger(StatusKeys::Section, StatusKeys::Port, StatusKeys::DefaultPort);
    Address = ini.ReadString(StatusKeys::Section, StatusKeys::Address, StatusKeys::DefaultAddress);
    // A key that is present but empty counts as not set.
    if (Address.empty())
        Address = StatusKeys::DefaultAddress;
    // Written in UTF-8 on Linux, or in the program's Windows-1250.
    const std::string name = ini.ReadString(StatusKeys::Section, StatusKeys::Name, "");
    QStringDecoder utf8(QStringDecoder::Utf8);
    // Storing the result as a QString makes the decoder run now, so hasError below speaks of this
    // text. A lone byte 0xB3, for example, is not valid UTF-8, and the name is then read as
    // Windows-1250.
    const QString decoded = utf8(QByteArray::fromStdString(name));
    Name = (utf8.hasError() ? FromWindows1250(name) : decoded).trimmed().toStdString();
}

std::string StatusSettings::BoardName(int commandPort) const {
    if (!Name.empty())
        return Name;
    return QSysInfo::machineHostName().toStdString() + ":" + std::to_string(commandPort);
}

std::optional<QHostAddress> StatusSettings::ListenAddress() const {
    const QString text = QString::fromStdString(Address);
    // setAddress reads numeric addresses only and does not look up host names, so this one name is
    // handled by hand.
    if (text.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return QHostAddress(QHostAddress::LocalHost);
    QHostAddress address;
    if (!address.setAddress(text))
        return std::nullopt;
    return address;
}

std::string StatusSettings::Problem() const {
    // Port 0 switches the page off, so a bad address does not matter then.
    if (Port == 0)
        return {};
    if (!ListenAddress())
        return "Status page: '" + Address + "' is no address, no status page";
    if (Port < 1 || Port > 65535)
        return "Status page: port " + std::to_string(Port) + " is out of range, no status page";
    return {};
}

StatusService::StatusService() = default;
// Defined here, where StatusServer is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
StatusService::~StatusService() = default;

bool StatusService::Start(const StatusSettings& settings,
                          const std::function<void(const std::string&)>& log) {
    if (settings.Port == 0)
        return true;
    const std::string where = settings.Address + ":" + std::to_string(settings.Port);
    // The settings check at start has said why already.
    if (!settings.Problem().empty())
        return false;
    FServer = std::make_unique<StatusServer>(FFeed);
    std::string error;
    if (!FServer->Listen(*settings.ListenAddress(), static_cast<uint16_t>(settings.Port), error)) {
        // Dropping the server makes Running false and Port 0 after a failed start.
        FServer.reset();
        log("Status page: cannot listen on " + where + ": " + error);
        return false;
    }
    log("Status page on http://" + where + "/");
    return true;
}

void StatusService::Stop() {
    FServer.reset();
}

bool StatusService::Running() const {
    return FServer != nullptr;
}

uint16_t StatusService::Port() const {
    return FServer ? FServer->Port() : 0;
}

void StatusService::Changed() {
    if (FServer)
        FServer->NotifyChanged();
}

} // namespace ledboard
