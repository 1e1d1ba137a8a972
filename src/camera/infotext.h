// How the device information is written, by the information dialog and by the
// command-line tool alike.
#pragma once

#include <QString>

#include <cstdint>

// "HH.LL": high and low byte, two upper-case hexadecimal digits each.
QString VersionText(uint16_t version);
// "0x" + four upper-case hexadecimal digits + " (" + the sensor's name + ")"; the name is
// the library's vx_getsensorname() for that type, asked by the caller.
QString SensorText(uint16_t sensorType, const QString& sensorName);
// The frame size: the number and " Bytes".
QString PacketText(int32_t bytes);
// What stands in a row whose query failed.
QString UnknownText();
