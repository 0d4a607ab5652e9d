// A location fix as a value: coordinate, altitude, accuracies and the time it was taken. No location service
// stands behind it; code that is handed a fix reads it.
//
//   CLLocation fix(CLLocationCoordinate2DMake(-33.86, 151.21), 58.0, 5.0, 10.0, NSDate::date());
//   double lat = fix.coordinate().latitude;    // degrees, south negative
#pragma once

#include <Foundation/NSDate.h>

#include <memory>

using CLLocationDegrees = double;
using CLLocationDistance = double;  // metres
using CLLocationAccuracy = double;  // metres; negative means invalid

struct CLLocationCoordinate2D {
    CLLocationDegrees latitude = 0;
    CLLocationDegrees longitude = 0;
};

inline CLLocationCoordinate2D CLLocationCoordinate2DMake(CLLocationDegrees latitude, CLLocationDegrees longitude) {
    return {latitude, longitude};
}

class CLLocation {
public:
    // A fix taken now, with invalid accuracies and no altitude.
    static CLLocation initWithLatitude(CLLocationDegrees latitude, CLLocationDegrees longitude);
    CLLocation(CLLocationCoordinate2D coordinate, CLLocationDistance altitude, CLLocationAccuracy horizontalAccuracy,
               CLLocationAccuracy verticalAccuracy, NSDate timestamp);

    CLLocationCoordinate2D coordinate() const { return coordinate_; }
    CLLocationDistance altitude() const { return altitude_; }
    CLLocationAccuracy horizontalAccuracy() const { return horizontalAccuracy_; }
    CLLocationAccuracy verticalAccuracy() const { return verticalAccuracy_; }
    const NSDate& timestamp() const { return timestamp_; }

private:
    CLLocationCoordinate2D coordinate_;
    CLLocationDistance altitude_;
    CLLocationAccuracy horizontalAccuracy_;
    CLLocationAccuracy verticalAccuracy_;
    NSDate timestamp_;
};
