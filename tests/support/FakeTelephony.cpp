/*
 * Records each telephony request by name in `calls` and answers from the public fields the test
 * set. PlaceCall either throws the configured error or remembers the comm and marks the call up.
 * DropCall on a call that was up closes that comm's port if open, then reports disconnected
 * followed by idle through the call-state handler. Dropping when no call is up only records the
 * request.
 */
#include "tests/support/FakeTelephony.h"

#include "modem/CommControl.h"
#include "util/Error.h"

namespace zorv::test {

std::vector<std::string> FakeTelephony::ListDevices() {
    calls.push_back("ListDevices");
    return devices;
}

int FakeTelephony::CurrentDevice() {
    calls.push_back("CurrentDevice");
    return currentDevice;
}

std::vector<std::string> FakeTelephony::ListLocations(int& currentIndex) {
    calls.push_back("ListLocations");
    currentIndex = currentLocation;
    return locations;
}

void FakeTelephony::ChooseDevice(const std::string& deviceName) { calls.push_back("ChooseDevice:" + deviceName); }

void FakeTelephony::ChooseLocation(const std::string& locationName) {
    calls.push_back("ChooseLocation:" + locationName);
}

void FakeTelephony::ShowLocationDialog(const std::string& number) { calls.push_back("LocationDialog:" + number); }

void FakeTelephony::ShowDeviceDialog() { calls.push_back("DeviceDialog"); }

bool FakeTelephony::CallUp() {
    calls.push_back("CallUp");
    return callUp;
}

void FakeTelephony::DropCall() {
    calls.push_back("DropCall");
    // As a real line does, the end of a call that was up closes the port it ran on and
    // is reported.
    const bool wasUp = callUp;
    callUp = false;
    if (wasUp) {
        if (placedOn && placedOn->PortOpen()) placedOn->SetPortOpen(false);
        RaiseCallState(CALLSTATE_DISCONNECTED);
        RaiseCallState(CALLSTATE_IDLE);
    }
}

int FakeTelephony::PlaceCall(CommControl& comm, const std::string& number) {
    calls.push_back("PlaceCall:" + number);
    // The message depends only on whether the number is 1002. A throw leaves placedOn and callUp
    // unchanged.
    if (placeCallError)
        throw Error(*placeCallError, *placeCallError == 1002 ? "The device is in use" : "The call could not be placed");
    placedOn = &comm;
    callUp = true;
    return 1;
}

void FakeTelephony::RaiseCallState(long state) {
    // With no handler set the state is dropped. The second argument is 0 in every call made here.
    if (handler_) handler_(state, 0);
}

}  // namespace zorv::test
