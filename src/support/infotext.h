// How the device information is written, by the information dialog and by the
// command-line tool alike.
#pragma once

#include <QString>

#include <cstdint>

// "HH.LL": high and low byte, two upper-case hexadecimal digits each.
QString VersionText(uint16_t version);
// "0x" + four upper-case hexadecimal digits + " (" + the library's name + ")".
QString SensorText(uint16_t sensorType);
// The frame size: the number and " Bytes".
QString PacketText(int32_t bytes);
// What stands in a row whose query failed.
QString UnknownText();
