/*
 * Keeps a fix's fields exactly as given. The latitude/longitude factory stamps the current time,
 * altitude 0 and accuracies of -1, which mark both accuracies invalid.
 */
#include "CoreLocation/CLLocation.h"

#include <utility>

CLLocation::CLLocation(CLLocationCoordinate2D coordinate, CLLocationDistance altitude,
                       CLLocationAccuracy horizontalAccuracy, CLLocationAccuracy verticalAccuracy,
                       NSDate timestamp)
    : coordinate_(coordinate), altitude_(altitude), horizontalAccuracy_(horizontalAccuracy),
      verticalAccuracy_(verticalAccuracy), timestamp_(timestamp) {}

CLLocation CLLocation::initWithLatitude(CLLocationDegrees latitude, CLLocationDegrees longitude) {
    return CLLocation(CLLocationCoordinate2DMake(latitude, longitude), 0, -1, -1, NSDate::date());
}
