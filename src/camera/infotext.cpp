/*
 * Formats device information values as display text, building on UpperHex for the hexadecimal
 * ones.
 */
#include "infotext.h"

#include "hextext.h"

QString VersionText(uint16_t version)
{
    // 0x0A1F becomes "0A.1F"; shift and mask leave one byte each.
    return UpperHex(version >> 8, 2) + QLatin1Char('.') + UpperHex(version & 0xFF, 2);
}

QString SensorText(uint16_t sensorType, const QString& sensorName)
{
    return QStringLiteral("0x") + UpperHex(sensorType, 4) + QStringLiteral(" (") + sensorName + QStringLiteral(")");
}

QString PacketText(int32_t bytes) { return QString::number(bytes) + QStringLiteral(" Bytes"); }

QString UnknownText() { return QStringLiteral("???"); }
