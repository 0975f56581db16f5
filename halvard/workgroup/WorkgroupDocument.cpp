/*
 * Defines the abstract document's constructor, which passes on the parent, and destructor.
 */
#include "workgroup/WorkgroupDocument.h"

WorkgroupDocument::WorkgroupDocument(QObject* parent) : QObject(parent) {}

WorkgroupDocument::~WorkgroupDocument() = default;
