"""Breeds warriors."""
