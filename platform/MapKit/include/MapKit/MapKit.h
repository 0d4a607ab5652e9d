// MapKit: the annotation view.
#pragma once

#include <MapKit/MKAnnotationView.h>
