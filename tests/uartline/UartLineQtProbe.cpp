// uartline-qtprobe: the steps of uartline-probe through QSerialPort, so the
// calls Qt itself makes to the system meet the line.
//
//   uartline-qtprobe <device> <step>...
//
// open                   QSerialPort::open, 9600 8N1 as the board link opens it
// write:N                QSerialPort::write, then flush() until all is handed over
// clear-out, clear-all, clear-in   QSerialPort::clear
// drain                  tcdrain on the port's handle (QSerialPort has no call for it)
// close                  QSerialPort::close
#include "Pattern.h"

#include <QCoreApplication>
#include <QSerialPort>

#include <cstdlib>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace {

void Say(const std::string& text) {
    const std::string line = text + "\n";
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, line.data(), line.size());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 3) {
        Say("usage: uartline-qtprobe <device> <step>...");
        return 2;
    }
    QSerialPort port(QString::fromLocal8Bit(argv[1]));
    std::size_t sent = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string step = argv[i];
        const std::size_t colon = step.find(':');
        const std::string name = step.substr(0, colon);
        const std::size_t count =
            colon == std::string::npos ? 0 : std::strtoul(step.c_str() + colon + 1, nullptr, 10);
        std::string result = "ok";
        bool done = true;
        if (name == "open") {
            port.setBaudRate(QSerialPort::Baud9600);
            port.setDataBits(QSerialPort::Data8);
            port.setParity(QSerialPort::NoParity);
            port.setStopBits(QSerialPort::OneStop);
            port.setFlowControl(QSerialPort::NoFlowControl);
            done = port.open(QIODevice::ReadWrite);
        } else if (name == "write") {
            const std::string bytes = PatternBytes(sent, count);
            const qint64 written = port.write(bytes.data(), static_cast<qint64>(bytes.size()));
            while (port.bytesToWrite() > 0 && port.flush()) {
            }
            done = written == static_cast<qint64>(bytes.size()) && port.bytesToWrite() == 0;
            sent += bytes.size();
        } else if (name == "clear-out") {
            done = port.clear(QSerialPort::Output);
        } else if (name == "clear-all") {
            done = port.clear(QSerialPort::AllDirections);
        } else if (name == "clear-in") {
            done = port.clear(QSerialPort::Input);
        } else if (name == "drain") {
            done = ::tcdrain(port.handle()) == 0;
        } else if (name == "close") {
            port.close();
        } else {
            Say(step + " unknown step");
            _exit(2);
        }
        if (!done)
            result = "failed: " + port.errorString().toStdString();
        Say(step + " " + result);
    }
    _exit(0);
}
