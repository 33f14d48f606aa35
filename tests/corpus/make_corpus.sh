#!/usr/bin/env bash
# Builds the media corpus into the directory given (placeholder).
set -euo pipefail
mkdir -p "$1"
