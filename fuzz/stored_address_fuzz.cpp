// The read step with a stored copy of any bytes and type: the registry helper's
// read and the conversion of the text back into an address. The first byte
// chooses the value's type and whether the logger answers with six 0xFF bytes.

#include <string>

#include "fuzz_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto* rig = new skylift::fuzz::FuzzRig;
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    skylift::test::FakeRegistry::Value value;
    value.type = (control & 0x02) ? skylift::kRegBinary : skylift::kRegSz;
    value.data.assign(data + 1, data + size);
    rig->registry.PutValue("Software\\Telvora\\R5300X", "K204BTMacAddress", value);
    const std::string answer = (control & 0x01) ? "$PMTK592,FFFFFFFFFFFF*16\r\n" : "";
    rig->serial.answer.assign(answer.begin(), answer.end());

    rig->dlg.ReadBluetoothAddress();
    if (rig->dlg.m_hPort != 0) __builtin_trap();

    // What was stored again must read back to the same address.
    const skylift::BluetoothAddress first = rig->dlg.m_btAddress;
    rig->serial.answer.clear();
    rig->dlg.ReadBluetoothAddress();
    if (rig->dlg.m_btAddress != first) __builtin_trap();
    return 0;
}
