#pragma once
// A logger on a fake port as the wait after the post-update command meets it:
// once restarted it announces itself, then answers the release query, the
// address query and address writes, each at the next poll (call Poll from the
// clock's hook).

#include <string>

#include "tool/nmea.h"
#include "support/fake_serial_port.h"

namespace skylift::test {

class RestartedLogger {
  public:
    // restarted: it runs already; otherwise it restarts on the post-update command.
    RestartedLogger(FakeSerialPortApi& serial, std::string port, bool restarted)
        : m_serial(serial), m_port(std::move(port)) {
        if (restarted) Restart();
    }

    std::string address = "0A1B2C3D4E5F";  // what it reports, in the sentences' order
    int lostWrites = 0;                    // writes that leave it at six 0xFF bytes
    bool answersAddress = true;
    bool badChecksum = false;       // its address reply's checksum is off
    bool silentAfterWrite = false;  // no address reply after a write
    int writes = 0;                 // address writes received since the restart

    void Poll() {
        const std::string written = m_serial.Written(m_port);
        for (std::size_t end; (end = written.find('\n', m_seen)) != std::string::npos;) {
            const std::string line = written.substr(m_seen, end + 1 - m_seen);
            m_seen = end + 1;
            if (line.rfind("$PTVR837*", 0) == 0) Restart();
            if (m_restarted) Answer(line);
        }
    }

  private:
    void Restart() {
        m_restarted = true;
        m_serial.QueueRead(m_port, "");
        m_serial.QueueRead(m_port, "$PMTK011,MTKGPS*08\r\n$PMTK010,001*2E\r\n");
    }

    void Answer(const std::string& line) {
        if (line == "$PMTK605*31\r\n")
            m_serial.QueueRead(m_port, NmeaSentence("PMTK705,AXN_1.30,SKY0001"));
        if (line == "$PMTK492*3D\r\n" && answersAddress) {
            std::string reply = NmeaSentence("PMTK592," + address);
            if (badChecksum) reply[reply.size() - 3] ^= 1;
            m_serial.QueueRead(m_port, reply);
        }
        if (line.rfind("$PMTK392,", 0) == 0 && line.size() >= 22) {
            ++writes;
            address = lostWrites-- > 0 ? "FFFFFFFFFFFF" : line.substr(9, 6) + line.substr(16, 6);
            m_serial.QueueRead(m_port, NmeaSentence("PMTK010,002"));
            if (silentAfterWrite) answersAddress = false;
        }
    }

    FakeSerialPortApi& m_serial;
    std::string m_port;
    bool m_restarted = false;
    std::size_t m_seen = 0;
};

}  // namespace skylift::test
