// DATA items: fixed lists of numbers and texts that a program reads item by item.
#pragma once
#include <cstdint>

#include "engine_string.h"

struct DataItem {
  double number;     // the value of a number item
  const char* text;  // null for a number item, else the text of a text item
};

// Laid down by the program; the runtime never owns or frees it.
struct DataBlock {
  const DataItem* items;
  int32_t count;
  int32_t index;  // next item to read
};

// The block that reads take items from; null until DataSelectBlock first runs.
extern DataBlock* CurrentDataBlock;

// Rewinds the block and makes it current.
DataBlock* DataSelectBlock(DataBlock* block);
// Each read takes the next item; with none left (or no block) it ends the program
// through the fatal path with code 20.
void DataReadString(EngineString& target);
void DataReadNumber(double& target);
void DataReadInt(int32_t& target);
