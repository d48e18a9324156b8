#include "runtime/data_items.h"

#include "runtime/error_words.h"
#include "runtime/number_text.h"

DataBlock* CurrentDataBlock = nullptr;

namespace {

// The next item, or the fatal path when the data is exhausted.
const DataItem& NextItem() {
  DataBlock* block = CurrentDataBlock;
  if (!block || block->index < 0 || block->index >= block->count) FatalFailure(kErrorOutOfData);
  return block->items[block->index];
}

}  // namespace

DataBlock* DataSelectBlock(DataBlock* block) {
  if (block) block->index = 0;
  CurrentDataBlock = block;
  return block;
}

void DataReadString(EngineString& target) {
  const DataItem& item = NextItem();
  if (item.text) {
    EngineString copy(item.text);
    target.Assign(copy);
  } else {
    target.Assign(EngineString::FromDouble(item.number));
  }
  CurrentDataBlock->index += 1;
}

void DataReadNumber(double& target) {
  const DataItem& item = NextItem();
  target = item.text ? ParseNumberPrefix(item.text) : item.number;
  CurrentDataBlock->index += 1;
}

void DataReadInt(int32_t& target) {
  const DataItem& item = NextItem();
  if (item.text) {
    target = ParseIntPrefix(item.text);
  } else {
    double v = item.number;
    // Anything that does not truncate into the 32-bit range (NaN included) reads as INT32_MIN.
    target = (v > -2147483649.0 && v < 2147483648.0) ? int32_t(v) : INT32_MIN;
  }
  CurrentDataBlock->index += 1;
}
