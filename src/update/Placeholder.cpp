// PLACEHOLDER (update engine): removed when the package scan, protocol and worker land.
#include "screen/MainComponent.h"
void MainComponent::run() {}
void MainComponent::scanUpdateFiles() { updateStatus.setStatus (errNoUpdateFile); }
bool MainComponent::sendAndWait() { return false; }
bool MainComponent::queryDeviceState() { return false; }
bool MainComponent::queryDeviceInfo() { return false; }
bool MainComponent::computeTotalBytes() { return false; }
