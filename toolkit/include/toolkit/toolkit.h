// The interface toolkit: a collection view's layouts and their data model.
//
//   RCCollectionView                  the view as layouts see it: data source, delegate, bounds, updates
//   RCCollectionViewProtocols         data source and delegate interfaces
//   RCCollectionViewLayout            abstract layout: neutral answers, invalidation, batch-update attributes
//   RCCollectionViewLayoutAttributes  where one element goes (cell, supplementary or decoration view)
//   RCCollectionViewFlowLayout        rows of items with headers and footers, sized by properties or delegate
//   RCGridLayoutInfo                  the flow layout's geometry tree: sections, rows, items
//   RCCollectionViewData              counts, global indexes and the attribute cache of one view
//   RCCollectionViewItemKey           the key naming one element on screen
//   RCCollectionViewUpdateItem        one change of a batch update and the order updates apply in
//   RCCollectionReusableView          what a shown element's view carries for layouts
#pragma once

#include "toolkit/RCCollectionReusableView.h"
#include "toolkit/RCCollectionView.h"
#include "toolkit/RCCollectionViewData.h"
#include "toolkit/RCCollectionViewFlowLayout.h"
#include "toolkit/RCCollectionViewItemKey.h"
#include "toolkit/RCCollectionViewLayout.h"
#include "toolkit/RCCollectionViewLayoutAttributes.h"
#include "toolkit/RCCollectionViewProtocols.h"
#include "toolkit/RCCollectionViewUpdateItem.h"
#include "toolkit/RCGridLayoutInfo.h"
