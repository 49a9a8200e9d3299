// The express module of the kit: the symbol tables of input databases, which the
// indata module fills and decodes into.

#include "dataferry/kit/KitAbi.h"
#include "dataferry/kit/KitExport.h"

QV_KIT_EXPORT std::int16_t version_number() { return QV_KIT_MODULE_VERSION; }

QV_KIT_EXPORT void set_allsymbolused(KitExpGlobal* global, int used) {
  if (global == nullptr) return;
  for (std::int32_t i = 0; i < global->count; ++i) global->symbols[i]->used = static_cast<std::int16_t>(used != 0);
}

QV_KIT_EXPORT void build_readlist(KitExpGlobal* global) {
  if (global == nullptr) return;
  global->readCount = 0;
  for (std::int32_t i = 0; i < global->count; ++i) {
    if (global->symbols[i]->used != 0) global->readList[global->readCount++] = global->symbols[i];
  }
}

// Where the variable's current value lies: the double of a numeric variable, the text
// pointer of a character one. The place stays; each decoded record refreshes what is in it.
QV_KIT_EXPORT void* findsymstring(KitSymbol* symbol) {
  if (symbol == nullptr) return nullptr;
  return symbol->kind == kKitKindText ? static_cast<void*>(&symbol->text) : static_cast<void*>(&symbol->value);
}

QV_KIT_EXPORT KitValueLabelNode* findsymvaluelist(KitSymbol* symbol) {
  return symbol != nullptr ? symbol->valueList : nullptr;
}
