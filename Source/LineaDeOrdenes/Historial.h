#pragma once

// `velmorand-center historial [--json]`: what every job did, oldest first.
namespace center::ordenes
{

int historial(bool json);

} // namespace center::ordenes
