#!/bin/sh
# The comparison with other STL libraries in one command; see compare.py --help for the options.
exec python3 "$(dirname "$0")/compare.py" "$@"
