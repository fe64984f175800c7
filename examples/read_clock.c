/* read_clock: reads a VX7100 clock's serial number and exports its punches.
 *
 *   read_clock IP PORT DIRECTORY [NSR]
 *
 * PORT "0" is the clock's default port 4370; the access key is "0" (a clock
 * without one). The punches from NSR on (default 0: all of them; the record
 * with that NSR included) are written by the library into a file
 * "REG3_<serial>_<ddmmyyyy_hhmmss>.txt" in DIRECTORY, one line per punch:
 * "NSR|3|DDMMYYYY|HHMM|PIS" (NSR nine digits, PIS padded to 12 characters).
 *
 * Exit status: 0 when both calls returned 1, 1 otherwise, 2 for a bad
 * command line. */
#include <stdio.h>
#include <stdlib.h>

#include "Vexor7100.h"

static const char* Meaning(int result) {
  switch (result) {
    case VX7100_OK:
      return "success";
    case VX7100_ERRO_SESSAO:
      return "no session: the clock did not answer or refused the key";
    case VX7100_ERRO_OPERACAO:
      return "the clock refused the operation or the exchange broke off";
    case VX7100_ERRO_DIRETORIO:
      return "the directory does not exist";
    case VX7100_ERRO_ARQUIVO:
      return "the output file could not be created";
    case VX7100_ERRO_ARGUMENTO:
      return "invalid argument";
    case VX7100_ERRO_DESCONEXAO:
      return "the clock did not acknowledge the end of the session";
    case VX7100_ERRO_INESPERADO:
      return "unexpected failure";
    default:
      return "unknown result";
  }
}

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    fprintf(stderr, "usage: %s IP PORT DIRECTORY [NSR]\n", argv[0]);
    return 2;
  }
  const char* ip = argv[1];
  const char* port = argv[2];
  const char* directory = argv[3];
  const char* key = "0";
  char* end = NULL;
  const long nsr = argc == 5 ? strtol(argv[4], &end, 10) : 0;
  if (argc == 5 && (*end != '\0' || nsr < 0 || nsr > 999999999)) {
    fprintf(stderr, "read_clock: NSR must be a number from 0 to 999999999\n");
    return 2;
  }

  /* Text outputs are buffers of at least VX7100_TAMANHO_TEXTO bytes. */
  char serial[VX7100_TAMANHO_TEXTO] = "";
  int result = VX7100_RecuperarNumeroSerie(ip, key, port, serial);
  if (result != VX7100_OK) {
    fprintf(stderr, "serial number: result %d (%s)\n", result, Meaning(result));
    return 1;
  }
  printf("serial number: %s\n", serial);

  result = VX7100_ExportaAFDRegistro3(ip, key, port, (int)nsr, directory);
  if (result != VX7100_OK) {
    fprintf(stderr, "punch export: result %d (%s)\n", result, Meaning(result));
    return 1;
  }
  printf("punches from NSR %ld on exported into %s\n", nsr, directory);
  return 0;
}
