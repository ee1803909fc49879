// PLACEHOLDER (device link): removed when HidUtil/HidCtrl and the device events land.
#include "screen/MainComponent.h"
HidUtil* theHidUtil = nullptr;
// The size is fixed at two entries, so the index may only be 0 or 1.
const std::int32_t deviceTypeTable[2] = { 0, 402 };
HidUtil::~HidUtil() {}
HidCtrl::~HidCtrl() {}
// Stores the handler even though it reports failure; the pointer stays set until close() resets
// it.
bool HidCtrl::open (HidHandler* h) { handler = h; return false; }
void HidCtrl::close() { handler = nullptr; }
bool HidCtrl::write (const std::uint8_t*) { return false; }
void HidCtrl::handleDeviceRemoved() {}
void HidCtrl::handleDeviceArrived() {}
void HidCtrl::handleInputReport (int) {}
void HidCtrl::clearReport() noexcept {}
void MainComponent::handleDeviceRemoved() {}
void MainComponent::handleDeviceArrived() {}
void MainComponent::handleInputReport (int) {}
