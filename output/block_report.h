// Block report: pause lines, the length trim, the checksum, the one-line
// description of each block in Log.txt, TAP naming and output, and the
// status strip with the verdict.
#pragma once

#include <cstdint>

struct BlockReportState {
  int32_t BlockStartPos = 0;
  int32_t LastBlockEndPos = 0;
  uint8_t HeaderSeen = 0;
  uint8_t LastHeader[19] = {};
  char ReportLine[256] = {};
  uint8_t BlockChecksum = 0;
};

extern BlockReportState Report;

void ResetBlockReport();
void BlockReport();

// The turn's end position: the last event that a call of this turn returned.
int32_t TurnEndPosition();
